/*
 * zvMPSreader.h -- reading MPS files into a ZV_ model.
 *
 * ZV_load_mps_file streams the file: a first pass finds the section headers
 * (and checks the line lengths), then each section is read once, in the
 * order the load makes its calls, straight into the ZV_ model-building
 * calls. Nothing beside the instance holds a copy of the model; the reader
 * keeps only the name maps, the constraints' types and right-hand sides and,
 * until the one call that adds them, the coefficients.
 *
 * A malformed line stops the load at the step that reads it, after every
 * call that comes before it: which status wins, and what is already built,
 * are those of reading the file step by step.
 *
 * The pieces here (the buffered line source, the field splitter, the number
 * reader, the name map) are shared by the reader's files and its tests.
 */
#ifndef ZV_MPS_READER_H
#define ZV_MPS_READER_H

#include <stdint.h>

#include <cstdio>
#include <string_view>

#include "context/zlvContext.h"

namespace zvmps {

/* Limits of the format; a longer line or field makes the file malformed. */
constexpr size_t kMaxLineLength = 511;
constexpr size_t kMaxFieldLength = 127;

/* Statuses of ZV_load_mps_file (not the API's negative codes). */
constexpr int kStatusNotEmpty = 8;
constexpr int kStatusBuildFailed = 16;
constexpr int kStatusBadFile = 32;

/* Row types as the loader keeps them. */
enum RowType { RowE = 0, RowL = 1, RowG = 2, RowN = 3 };

/* ---- Lines and fields ------------------------------------------------------ */

/* Field separators: the blank, and the other characters that the C library's
 * %s conversion stops at, so that tab-separated and CR-LF files read as
 * intended. A NUL byte separates too, so no name ever carries one. */
constexpr bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

/* The fields of one line: the first kKeptFields of them, how many there are
 * in all, and whether any of them is longer than the format allows. */
constexpr int kKeptFields = 6;
struct MpsFields {
    std::string_view field[kKeptFields];
    int count = 0;
    bool tooLong = false;
    std::string_view operator[](int k) const { return field[k]; }
};
void splitFields(std::string_view line, MpsFields &out);

/* The line as messages show it: without trailing separators. */
std::string_view shownLine(std::string_view line);

/* A line that data reading passes over wherever it stands: an empty line, a
 * comment ('*' or '#' first) or one holding nothing but separators. */
bool isSkippedLine(std::string_view line);

/* Reads a whole field as a number, with the result strtod gives; false when
 * strtod would not consume the whole field (the file is then malformed). */
bool parseNumber(std::string_view field, double &value);

/* ---- The file -------------------------------------------------------------- */

/* A file read line by line through one buffer from the instance allocator.
 * Every position is a byte offset; seek() lets a section be read wherever it
 * stands. A line longer than the buffer comes back in pieces. What is not a
 * regular file (a pipe, a device) is read whole into memory when opened,
 * since it cannot be read a second time. */
class MpsFile {
public:
    explicit MpsFile(ZLV_context *ctx) : ctx_(ctx) {}
    ~MpsFile();
    MpsFile(const MpsFile &) = delete;
    MpsFile &operator=(const MpsFile &) = delete;

    bool open(const char *filename);
    void seek(uint64_t offset);
    /* The next line, without its newline; false at the end of the file or
     * on a read error. The view lives until the next call. */
    bool next(std::string_view &line);
    uint64_t lineStart() const { return lineStart_; }
    uint64_t nextLineStart() const { return offset_; }
    bool readError() const { return error_; }

private:
    bool fill();

    ZLV_context *ctx_;
    FILE *file_ = nullptr;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t begin_ = 0, end_ = 0;     /* unread bytes of the buffer */
    bool inMemory_ = false;          /* buffer_ holds the whole file */
    uint64_t offset_ = 0;            /* file position of buffer_[begin_] */
    uint64_t lineStart_ = 0;
    bool eof_ = false, error_ = false;
};

/* ---- Names ------------------------------------------------------------------- */

/* Names of rows or columns with the index each was given (0, 1, ... in the
 * order added). Open addressing over one block of 64-bit slots (hash and
 * position of the name) with a djb2 string hash; the names themselves sit
 * one after another in a single text block, each with its index, so the
 * map costs no allocation per name. A name added again maps to its newest
 * index from then on. All memory comes from the instance allocator. */
class MpsNameMap {
public:
    explicit MpsNameMap(ZLV_context *ctx) : ctx_(ctx) {}
    ~MpsNameMap();
    MpsNameMap(const MpsNameMap &) = delete;
    MpsNameMap &operator=(const MpsNameMap &) = delete;

    /* Gives name the index count(). */
    void add(std::string_view name);
    /* The newest index of name, -1 when it was never added. */
    int64_t find(std::string_view name) const;
    int64_t count() const { return count_; }

    /* The names in index order, each NUL-terminated: fn(index, name, length). */
    template <class Fn>
    void forEach(Fn &&fn) const
    {
        uint64_t at = 0;
        for (int64_t i = 0; i < count_; i++) {
            const size_t len = static_cast<unsigned char>(text_[at + 4]);
            fn(i, text_ + at + 5, len);
            at += entrySize(len);
        }
    }

    /* Releases everything; the map is empty afterwards. */
    void clear();

private:
    static uint64_t entrySize(size_t len) { return (4 + 1 + len + 1 + 3) & ~uint64_t(3); }
    void grow();

    ZLV_context *ctx_;
    uint64_t *slots_ = nullptr;  /* (hash << 32) | (entry offset / 4 + 1); 0 is empty */
    uint64_t mask_ = 0;
    char *text_ = nullptr;       /* per name: int32 index, uint8 length, the name, NUL, padding */
    uint64_t textUsed_ = 0, textSize_ = 0;
    int64_t count_ = 0;
};

} // namespace zvmps

#endif /* ZV_MPS_READER_H */
