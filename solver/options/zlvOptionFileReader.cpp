/*
 * zlvOptionFileReader.cpp -- reading option files and tuner option files.
 *
 * A file is read line by line under the instance mutex; each line is cut
 * into tokens and handed to setOptionFromTokens, which stores values as it
 * goes. A refused line changes nothing and reading goes on, so one bad line
 * costs the user only that option. Tuner files additionally build the tuner
 * option list of the context; a snapshot taken before the file and restored
 * after it keeps the application's option values as they were.
 */
#include "options/zlvOptionFileReader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvTunerOptions.h"

namespace {

const char kParamFileName[] = "ZLV_load_param_file";
const char kTunerFileName[] = "ZLV_load_tuner_file";

/* Result of a file that cannot be opened or read. */
constexpr int kFileFailed = -505;

/* Longest line content the reader takes (the line buffer less its NUL). */
constexpr int kMaxLineLength = ZLV_OPTION_LINE_SIZE - 1;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char *prefixOf(int mode) { return mode == ZLV_FILE_MODE_TUNER ? kTunerFileName : kParamFileName; }

/* True when text begins with a number in the form strtol reads. */
bool readInteger(const char *text, long long *value)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    if (end == text) return false;
    *value = v;
    return true;
}

/* presolve still reads the words of its older three-level form beside
 * no/yes; "expanded" (2) lies above the numeric maximum of 1. */
const char *const kPresolveOldWords[] = {"none", "basic", "expanded"};

enum IntTextResult { kIntTaken, kIntNotANumber, kIntNoSuchWord, kIntOutOfRange };

/* How the reader takes text as the value of an integer option; prints
 * nothing, so the writer can ask the same question before it writes. */
IntTextResult parseIntText(const char *text, const char *const *valueWords, int firstValue, int maximum,
                           long long *value)
{
    if (!readInteger(text, value)) {
        if (valueWords == nullptr) return kIntNotANumber;
        for (int k = 0; valueWords[k] != nullptr; ++k) {
            if (valueWords[k][0] != '\0' && sameOptionName(valueWords[k], text)) {
                /* Slot k names the value k above the option's first value. */
                *value = firstValue + k;
                return kIntTaken;
            }
        }
        return kIntNoSuchWord;
    }
    /* A value beyond 32 bits would be cut to a different number: refuse it
     * like a value above the maximum. */
    if ((maximum > 0 && *value > maximum) || *value > INT32_MAX || *value < INT32_MIN) return kIntOutOfRange;
    return kIntTaken;
}

/* The older presolve word of text, or -1. */
int presolveOldWordValue(const char *text)
{
    long long ignored;
    if (readInteger(text, &ignored)) return -1;
    for (int k = 0; k < 3; ++k)
        if (sameOptionName(kPresolveOldWords[k], text)) return k;
    return -1;
}

struct FileCloser {
    FILE *file;
    ~FileCloser()
    {
        if (file != nullptr) fclose(file);
    }
};

struct SnapshotHolder {
    TunerOptionSet *set = nullptr;
    ~SnapshotHolder() { freeTunerOptionSet(&set); }
};

/* Reads one line of at most kMaxLineLength characters (a final CR aside)
 * into buffer. Returns false at the end of the file. A longer line is read
 * to its end and reported through tooLong, never split into two lines. */
bool readLine(FILE *file, char *buffer, bool *tooLong)
{
    int n = 0;
    bool any = false;
    *tooLong = false;
    int c;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < kMaxLineLength + 1) buffer[n++] = static_cast<char>(c);
        else *tooLong = true;
    }
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n > kMaxLineLength) {
        *tooLong = true;
        n = kMaxLineLength;
    }
    buffer[n] = '\0';
    return any;
}

/* ---- The tuner option list -------------------------------------------- */

struct TunerReadState {
    int32_t hessoptAtStart = 0;
    bool algorithmPending = false;
    int algorithmCount = 0;
    double algorithmValues[ZLV_TUNER_MAX_VALUES] = {};
};

/* Appends one entry; refuses (with a message) rather than overrun the list
 * or let the combination count overflow. Returns 0 or -1. */
int appendTunerEntry(ZLV_context *ctx, const char *name, int kind, const double *values, int count)
{
    if (ctx->tunerOptionCount >= ZLV_TUNER_MAX_OPTIONS) {
        printMessage(ctx, "Zelvio Tuner cannot take option '%s': a Tuner options file lists at most %d options.\n",
                     name, ZLV_TUNER_MAX_OPTIONS);
        return -1;
    }
    if (count < 1 || count > ZLV_TUNER_MAX_VALUES) {
        printMessage(ctx, "Zelvio Tuner cannot take option '%s': an option takes 1 to %d test values.\n", name,
                     ZLV_TUNER_MAX_VALUES);
        return -1;
    }
    if (ctx->tunerCombinationCount > INT64_MAX / count) {
        printMessage(ctx,
                     "Zelvio Tuner cannot take option '%s': the number of option combinations would exceed %lld.\n",
                     name, static_cast<long long>(INT64_MAX));
        return -1;
    }
    const int k = ctx->tunerOptionCount;
    snprintf(ctx->tunerOptionNames[k], ZLV_TUNER_NAME_SIZE, "%s", name);
    ctx->tunerOptionKinds[k] = kind;
    ctx->tunerStrides[k] = ctx->tunerCombinationCount;
    ctx->tunerValueCounts[k] = count;
    for (int i = 0; i < count; ++i) ctx->tunerValues[k][i] = values[i];
    if (ctx->tunerMaxValueCount < count) ctx->tunerMaxValueCount = count;
    ctx->tunerCombinationCount *= count;
    ctx->tunerOptionCount = k + 1;
    return 0;
}

/* Takes an accepted tuner-file line into the list. Lines that cannot be
 * tuned are reported and skipped without counting as errors; a line the
 * list has no room for is refused (-1). */
int addTunerLine(ZLV_context *ctx, TunerReadState *state, int tokenCount, const char *const *tokens, int kind)
{
    const char *name = tokens[0];
    if (kind == ZLV_LINE_KIND_STRING) {
        printMessage(ctx, "Character type option '%s' defined in Tuner options file will be ignored.\n", name);
        return 0;
    }
    if (kind != ZLV_LINE_KIND_INT && kind != ZLV_LINE_KIND_DOUBLE) return 0;

    int low = -1, high = -1;
    const int range = getTunerOptionRange(ctx, name, &low, &high);
    for (int k = 0; k < ctx->tunerOptionCount; ++k) {
        if (!sameOptionName(ctx->tunerOptionNames[k], name)) continue;
        if (range == 0) {
            printMessage(ctx, "Zelvio Tuner ignoring option '%s', which is not a valid tuning option.\n", name);
        } else {
            printMessage(ctx, "Tuning option '%s' has been set multiple times in the Tuner options file.\n", name);
            printMessage(ctx, "Only the first setting will be used.\n");
        }
        return 0;
    }
    if (range == 0) {
        printMessage(ctx, "Zelvio Tuner ignoring option '%s', which is not a valid tuning option.\n", name);
        return 0;
    }
    const int given = tokenCount - 1;
    if (given == 0 && range == 1) {
        printMessage(ctx, "Zelvio Tuner ignoring option '%s', which has no tuning value settings.\n", name);
        return 0;
    }
    if (sameOptionName(name, "lmsize") && state->hessoptAtStart != 6) {
        printMessage(ctx, "Zelvio Tuner ignoring option '%s', which is only valid for the LBFGS Hessian option.\n",
                     name);
        return 0;
    }

    double values[ZLV_TUNER_MAX_VALUES];
    int count = 0;
    if (given > 0) {
        /* At most nine values fit on a line of ten tokens. */
        for (int i = 1; i < tokenCount; ++i) values[count++] = std::strtod(tokens[i], nullptr);
    } else {
        const long long span = static_cast<long long>(high) - low + 1;
        if (span > ZLV_TUNER_MAX_VALUES) {
            printMessage(ctx, "Zelvio Tuner cannot take option '%s': an option takes 1 to %d test values.\n", name,
                         ZLV_TUNER_MAX_VALUES);
            return -1;
        }
        for (int v = low; v <= high; ++v) values[count++] = v;
    }

    if (sameOptionName(name, "algorithm")) {
        /* Kept aside so that algorithm always comes last; a later line wins. */
        state->algorithmPending = true;
        state->algorithmCount = count;
        for (int i = 0; i < count; ++i) state->algorithmValues[i] = values[i];
        return 0;
    }
    return appendTunerEntry(ctx, name, kind, values, count);
}

int finishTunerList(ZLV_context *ctx, TunerReadState *state)
{
    if (!state->algorithmPending) return 0;
    if (appendTunerEntry(ctx, "algorithm", ZLV_LINE_KIND_INT, state->algorithmValues, state->algorithmCount) != 0)
        return -1;
    ctx->tunerAlgorithmListed = 1;
    return 0;
}

/* ---- Reading a file ---------------------------------------------------- */

void printLineError(ZLV_context *ctx, const char *name)
{
    printMessage(ctx, "ERROR: Zelvio option '%s', was not set correctly.\n", name);
    printMessage(ctx, "       This option will be ignored if the optimization continues.\n");
}

/* The body of ZLV_load_param_filep; runs under the instance mutex. */
int readOptionLines(ZLV_context *ctx, FILE *file, int mode, int *tunerFileNamed)
{
    TunerReadState tuner;
    tuner.hessoptAtStart = ctx->hessopt;
    bool namedTunerFile = false;
    int result = 0;
    int lineNumber = 0;
    char line[ZLV_OPTION_LINE_SIZE + 1];
    bool tooLong = false;

    while (readLine(file, line, &tooLong)) {
        ++lineNumber;
        const char *tokens[ZLV_OPTION_MAX_TOKENS];
        const int count = tokenizeOptionLine(line, tokens, ZLV_OPTION_MAX_TOKENS);
        if (tooLong) {
            /* Taking the first part alone could set an option from a cut
             * path, and its tail could read as another option: refuse it. */
            printMessage(ctx, "%s found a line longer than %d characters, line %d\n", prefixOf(mode),
                         kMaxLineLength, lineNumber);
            printLineError(ctx, count > 0 ? tokens[0] : "");
            result = -1;
            continue;
        }
        if (count == 0) continue;

        int kind = ZLV_LINE_KIND_UNKNOWN;
        const int rc = setOptionFromTokens(ctx, lineNumber, count, tokens, mode, &kind);
        if (rc < 0) {
            printLineError(ctx, tokens[0]);
            result = -1;
            continue;
        }
        if (mode == ZLV_FILE_MODE_TUNER) {
            if (addTunerLine(ctx, &tuner, count, tokens, kind) != 0) result = -1;
        } else if (sameOptionName(tokens[0], "tuner_optionsfile")) {
            namedTunerFile = true;
        }
    }

    /* A directory opens but cannot be read, and a device may fail halfway:
     * the lines seen so far are not the whole file, so say so. */
    if (ferror(file)) return kFileFailed;

    if (mode == ZLV_FILE_MODE_TUNER) {
        if (finishTunerList(ctx, &tuner) != 0) result = -1;
    } else if (tunerFileNamed != nullptr) {
        *tunerFileNamed = (namedTunerFile && ctx->tuner == 1) ? 1 : 0;
    }
    return result;
}

} // namespace

/* ---- Tokens ------------------------------------------------------------ */

int tokenizeOptionLine(char *line, const char **tokens, int maxTokens)
{
    int count = 0;
    char *p = line;
    while (count < maxTokens) {
        while (*p != '\0' && isSeparator(*p)) ++p;
        if (*p == '\0' || *p == '#') break;
        tokens[count++] = p;
        while (*p != '\0' && !isSeparator(*p)) ++p;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return count;
}

/* ---- The line interpreter ---------------------------------------------- */

int setIntOptionFromTokens(ZLV_context *ctx, const char *optionName, int lineNumber, int tokenCount,
                           const char *const *tokens, int32_t *destination, const char *const *valueWords,
                           int firstValue, int maximum, int mode)
{
    if (tokenCount < 1 || !sameOptionName(tokens[0], optionName)) return 0;
    const bool byName = lineNumber == -1;
    const char *prefix = prefixOf(mode);

    if (tokenCount == 1) {
        if (mode == ZLV_FILE_MODE_TUNER) return 1;
        if (byName) printMessage(ctx, "ZLV_set_param missing argument for '%s'\n", optionName);
        else printMessage(ctx, "%s missing argument for '%s', line %d\n", prefix, optionName, lineNumber);
        return -1;
    }
    if (tokenCount >= 3 && mode != ZLV_FILE_MODE_TUNER) {
        if (byName) printMessage(ctx, "ZLV_set_param found extra tokens for '%s'\n", optionName);
        else printMessage(ctx, "%s found extra tokens for '%s', line %d\n", prefix, optionName, lineNumber);
        return -1;
    }

    const char *text = tokens[1];
    long long value = 0;
    switch (parseIntText(text, valueWords, firstValue, maximum, &value)) {
    case kIntTaken:
        *destination = static_cast<int32_t>(value);
        return 1;
    case kIntNotANumber:
        if (byName)
            printMessage(ctx, "ZLV_set_param detects bad option value '%s' for option '%s'.\n", text, optionName);
        else
            printMessage(ctx, "%s detects bad option value '%s' for option '%s'.\n", prefix, text, optionName);
        printMessage(ctx, "The value for this option setting should be a simple number.\n");
        return -1;
    case kIntNoSuchWord:
        if (byName) printMessage(ctx, "ZLV_set_param detects syntax error for '%s'\n", optionName);
        else printMessage(ctx, "%s detects syntax error for '%s', line %d\n", prefix, optionName, lineNumber);
        return -1;
    case kIntOutOfRange: {
        const int shownMaximum = maximum > 0 ? maximum : INT32_MAX;
        if (byName)
            printMessage(ctx, "ZLV_set_param finds value %lld for '%s' out of range (maximum is %d)\n", value,
                         optionName, shownMaximum);
        else
            printMessage(ctx, "%s finds value %lld for '%s' out of range (maximum is %d), line %d\n", prefix, value,
                         optionName, shownMaximum, lineNumber);
        return -1;
    }
    }
    return -1;
}

bool intOptionTextValue(const char *name, const char *text, int32_t *value)
{
    const ZlvIntName *n = findIntOptionName(name);
    if (n == nullptr || text == nullptr) return false;
    if (n->special == ZLV_NAME_PRESOLVE) {
        const int old = presolveOldWordValue(text);
        if (old >= 0) {
            *value = old;
            return true;
        }
    }
    long long v = 0;
    if (parseIntText(text, n->words, n->firstValue, n->maximum, &v) != kIntTaken) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

const char *intOptionWordFor(const char *name, int32_t value)
{
    const ZlvIntName *n = findIntOptionName(name);
    if (n == nullptr) return nullptr;
    const char *word = optionValueWord(name, value);
    if (word == nullptr && n->special == ZLV_NAME_PRESOLVE && value >= 0 && value < 3)
        word = kPresolveOldWords[value];
    int32_t readBack = 0;
    if (word == nullptr || !intOptionTextValue(name, word, &readBack) || readBack != value) return nullptr;
    return word;
}

int setDoubleOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount, const char *const *tokens, int mode)
{
    if (tokenCount < 1) return 0;
    const ZlvDoubleName *name = findDoubleOptionName(tokens[0]);
    if (name == nullptr) return 0;
    if (name->warning != nullptr) printMessage(ctx, "%s", name->warning);
    if (tokenCount == 1) {
        if (mode == ZLV_FILE_MODE_TUNER) return 1;
        printMessage(ctx, "Argument for %s missing, line %d\n", tokens[0], lineNumber);
        return -1;
    }
    if (tokenCount >= 3 && mode != ZLV_FILE_MODE_TUNER) {
        printMessage(ctx, "Extra tokens for %s, line %d\n", tokens[0], lineNumber);
        return -1;
    }
    char *end = nullptr;
    const double value = std::strtod(tokens[1], &end);
    if (end == tokens[1]) {
        printMessage(ctx, "Required numerical parameter not understood for %s, line %d\n", tokens[0], lineNumber);
        return -1;
    }
    *optionDoubleField(ctx, name->info) = value;
    return 1;
}

int setStringOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount, const char *const *tokens, int mode)
{
    (void)mode;
    if (tokenCount < 1) return 0;
    const ZlvOptionInfo *info = findStringOptionName(tokens[0]);
    if (info == nullptr) return 0;
    if (tokenCount == 1) {
        printMessage(ctx, "Argument for %s missing, line %d\n", tokens[0], lineNumber);
        return -1;
    }
    /* The words are joined with single blanks, so a path with blanks survives. */
    uint64_t length = 0;
    for (int i = 1; i < tokenCount; ++i) length += strlen(tokens[i]) + 1;
    char *text = nullptr;
    allocCharArray(ctx, &text, length);
    char *p = text;
    for (int i = 1; i < tokenCount; ++i) {
        if (i > 1) *p++ = ' ';
        const size_t n = strlen(tokens[i]);
        memcpy(p, tokens[i], n);
        p += n;
    }
    *p = '\0';
    char **field = optionTextField(ctx, info);
    freeCharArray(field);
    *field = text;

    if (strcmp(info->name, "blasoptionlib") == 0) ctx->blasLoaded = 0;
    if (strcmp(info->name, "outdir") == 0) checkOutputDirectory(ctx);
    return 1;
}

int setOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount, const char *const *tokens, int mode,
                        int *kind)
{
    *kind = ZLV_LINE_KIND_INT;
    if (tokenCount < 1) return ZLV_LINE_REFUSED;

    const ZlvIntName *n = findIntOptionName(tokens[0]);
    if (n != nullptr) {
        if (n->warning != nullptr) printMessage(ctx, "%s", n->warning);
        int32_t *field = optionIntField(ctx, n->info);
        int rc = 0;
        switch (n->special) {
        case ZLV_NAME_HESSOPT:
        case ZLV_NAME_GRADOPT: {
            int32_t value = *field;
            rc = setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, &value, n->words, n->firstValue,
                                        n->maximum, mode);
            /* A tuner line without values parses nothing: nothing to refuse. */
            if (rc == 1 && tokenCount >= 2) {
                if (ctx->problemLoaded == 0 || ctx->isNewApi) *field = value;
                else
                    printMessage(ctx, "WARNING:  Cannot change '%s' after calling ZLV_init_problem.\n",
                                 n->special == ZLV_NAME_HESSOPT ? "hessopt" : "gradopt");
            }
            return rc;
        }
        case ZLV_NAME_OUTLEV: {
            int32_t value = *field;
            rc = setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, &value, n->words, n->firstValue,
                                        n->maximum, mode);
            if (rc == 1) {
                const int32_t old = *field;
                *field = value;
                if (old == 0 && value > 0) openLogFile(ctx);
            }
            return rc;
        }
        case ZLV_NAME_OUTMODE:
            rc = setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, field, n->words, n->firstValue,
                                        n->maximum, mode);
            if (rc == 1) openLogFile(ctx);
            return rc;
        case ZLV_NAME_BLASOPTION:
            rc = setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, field, n->words, n->firstValue,
                                        n->maximum, mode);
            if (ctx->blasoption == 2) ctx->blasLoaded = 0;
            return rc;
        case ZLV_NAME_PRESOLVE:
            /* The older words none/basic/expanded still read, beside no/yes. */
            if (tokenCount >= 2 && (tokenCount == 2 || mode == ZLV_FILE_MODE_TUNER)) {
                const int old = presolveOldWordValue(tokens[1]);
                if (old >= 0) {
                    *field = old;
                    return 1;
                }
            }
            return setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, field, n->words,
                                          n->firstValue, n->maximum, mode);
        default:
            return setIntOptionFromTokens(ctx, n->name, lineNumber, tokenCount, tokens, field, n->words,
                                          n->firstValue, n->maximum, mode);
        }
    }

    const char *removed = removedOptionWarning(tokens[0]);
    if (removed != nullptr) {
        printMessage(ctx, "%s", removed);
        return ZLV_LINE_ACCEPTED;
    }

    int rc = setStringOptionFromTokens(ctx, lineNumber, tokenCount, tokens, mode);
    if (rc != 0) {
        *kind = ZLV_LINE_KIND_STRING;
        return rc;
    }
    rc = setDoubleOptionFromTokens(ctx, lineNumber, tokenCount, tokens, mode);
    if (rc != 0) {
        *kind = ZLV_LINE_KIND_DOUBLE;
        return rc;
    }
    *kind = ZLV_LINE_KIND_UNKNOWN;
    if (lineNumber == -1) printMessage(ctx, "ZLV_set_param found unknown token '%s'\n", tokens[0]);
    else printMessage(ctx, "ZLV_load_param_file found unknown token '%s', line %d\n", tokens[0], lineNumber);
    return ZLV_LINE_UNKNOWN;
}

/* ---- Public entries ---------------------------------------------------- */

extern "C" {

/* 0; -1 when a line was refused; -505 when the file fails to read (the
 * callers that know its name report it); -516 for a bad context. */
int ZLV_load_param_filep(ZLV_context *ctx, FILE *file, int mode, int *tunerFileNamed)
{
    if (checkContext(ctx, 0, "ZLV_load_param_filep")) return ZLV_RC_BAD_CONTEXT;
    if (refuseWhileSolving(ctx, "ZLV_load_param_filep")) return ZLV_RC_BAD_CALL;
    return zlvGuard(ctx, [&] {
        if (tunerFileNamed != nullptr) *tunerFileNamed = 0;
        if (file == nullptr) return -1;
        ZlvLock lock(ctx);
        return readOptionLines(ctx, file, mode == ZLV_FILE_MODE_TUNER ? ZLV_FILE_MODE_TUNER : ZLV_FILE_MODE_NORMAL,
                               tunerFileNamed);
    });
}

int ZLV_load_tuner_file(ZLV_context *ctx, const char *path)
{
    if (checkContext(ctx, 0, "ZLV_load_tuner_file")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call ZLV_load_tuner_file while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        /* The path may be the context's own tuner_optionsfile text, which
         * restoring the snapshot replaces: keep a copy of it. */
        const std::string name = path != nullptr ? path : "";
        FileCloser closer{path != nullptr ? fopen(name.c_str(), "r") : nullptr};
        if (closer.file == nullptr) {
            printMessage(ctx, "WARNING: Zelvio could not open file '%s' for input.\n", name.c_str());
            return kFileFailed;
        }

        ctx->tunerCombinationCount = 1;
        ctx->tunerOptionCount = 0;
        ctx->tunerMaxValueCount = 0;
        ctx->tunerAlgorithmListed = 0;

        SnapshotHolder snapshot;
        snapshot.set = newTunerOptionSet(ctx);
        storeTunerOptionSet(ctx, snapshot.set);
        int named = 0;
        const int rc = ZLV_load_param_filep(ctx, closer.file, ZLV_FILE_MODE_TUNER, &named);
        applyTunerOptionSet(ctx, snapshot.set);
        freeTunerOptionSet(&snapshot.set);

        fclose(closer.file);
        closer.file = nullptr;
        if (rc == kFileFailed) {
            /* Part of a list is not the list the file holds: keep none. */
            ctx->tunerCombinationCount = 1;
            ctx->tunerOptionCount = 0;
            ctx->tunerMaxValueCount = 0;
            ctx->tunerAlgorithmListed = 0;
            printMessage(ctx, "WARNING: Zelvio could not read file '%s'.\n", name.c_str());
            return kFileFailed;
        }
        if (ctx->tuner_optionsfile == nullptr) ctx->tuner_optionsfile = duplicateString(ctx, name.c_str());
        ctx->tunerFileLoaded = 1;
        if (rc == -1) return ZLV_RC_BAD_PARAMINPUT;
        return rc < 0 ? rc : 0;
    });
}

int ZLV_load_param_file(ZLV_context *ctx, const char *path)
{
    if (checkContext(ctx, 0, "ZLV_load_param_file")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "ERROR: Cannot call ZLV_load_param_file while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        FileCloser closer{path != nullptr ? fopen(path, "r") : nullptr};
        if (closer.file == nullptr) {
            printMessage(ctx, "ERROR: Zelvio could not open file '%s' for input.\n", path != nullptr ? path : "");
            return kFileFailed;
        }
        int named = 0;
        const int rc = ZLV_load_param_filep(ctx, closer.file, ZLV_FILE_MODE_NORMAL, &named);
        if (rc == kFileFailed) {
            printMessage(ctx, "ERROR: Zelvio could not read file '%s'.\n", path);
            return kFileFailed;
        }
        /* A failure other than a refused line (out of memory) keeps its own code. */
        if (rc < -1) return rc;
        int tunerRc = 0;
        if (named == 1) tunerRc = ZLV_load_tuner_file(ctx, ctx->tuner_optionsfile);
        fclose(closer.file);
        closer.file = nullptr;
        /* A tuner file that cannot be opened, read or taken line by line
         * fails the option file; running out of memory is reported as such. */
        if (tunerRc < 0 && tunerRc != ZLV_RC_BAD_PARAMINPUT && tunerRc != kFileFailed) return tunerRc;
        return (rc < 0 || tunerRc < 0) ? ZLV_RC_BAD_PARAMINPUT : 0;
    });
}

int ZV_load_param_file(ZLV_context *ctx, const char *path) { return ZLV_load_param_file(ctx, path); }

int ZV_load_tuner_file(ZLV_context *ctx, const char *path) { return ZLV_load_tuner_file(ctx, path); }

} // extern "C"
