/*
 * zvMPSinput.cpp -- the MPS reader's input: the buffered line source, the
 * field splitter and the number reader.
 */
#include <langinfo.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "api/zvMPSreader.h"
#include "context/zlvMemory.h"

namespace zvmps {

namespace {

/* Big enough that refills are rare, small beside any model worth timing. */
constexpr size_t kBufferSize = size_t(1) << 18;

struct SeparatorTable {
    bool is[256];
    constexpr SeparatorTable() : is()
    {
        for (int c = 0; c < 256; c++) is[c] = isSeparator(static_cast<char>(c));
    }
};
constexpr SeparatorTable kSeparators;

inline bool separates(char c) { return kSeparators.is[static_cast<unsigned char>(c)]; }

} // namespace

void splitFields(std::string_view line, MpsFields &out)
{
    out.count = 0;
    out.tooLong = false;
    const char *p = line.data();
    const char *const end = p + line.size();
    while (true) {
        while (p < end && separates(*p)) ++p;
        if (p == end) break;
        const char *start = p;
        while (p < end && !separates(*p)) ++p;
        const size_t len = static_cast<size_t>(p - start);
        if (len > kMaxFieldLength) out.tooLong = true;
        if (out.count < kKeptFields) out.field[out.count] = std::string_view(start, len);
        out.count++;
    }
}

std::string_view shownLine(std::string_view line)
{
    size_t end = line.size();
    while (end > 0 && isSeparator(line[end - 1])) --end;
    return line.substr(0, end);
}

bool isSkippedLine(std::string_view line)
{
    if (line.empty() || line[0] == '*' || line[0] == '#') return true;
    for (char c : line) {
        if (!separates(c)) return false;
    }
    return true;
}

bool parseNumber(std::string_view field, double &value)
{
    if (field.empty() || field.size() > kMaxFieldLength) return false;
    /* Plain decimal numbers take the fast path: from_chars rounds exactly as
     * strtod does, without the copy and the locale lookup. Everything else
     * (a '+' sign, hexadecimal, inf and nan, out of range, a locale whose
     * decimal point is not '.') goes to strtod itself. */
    const char c0 = field[0];
    const char c1 = field.size() > 1 ? field[1] : '\0';
    const bool plain = (c0 >= '0' && c0 <= '9') || c0 == '.' ||
                       (c0 == '-' && ((c1 >= '0' && c1 <= '9') || c1 == '.'));
    const bool hexLike = field.size() > 1 && (c1 == 'x' || c1 == 'X' ||
                                              (field.size() > 2 && (field[2] == 'x' || field[2] == 'X')));
    const char *point = nl_langinfo(RADIXCHAR);
    const bool dotLocale = point != nullptr && point[0] == '.' && point[1] == '\0';
    if (plain && !hexLike && dotLocale) {
        double v;
        const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
        if (r.ec == std::errc() && r.ptr == field.data() + field.size()) {
            value = v;
            return true;
        }
    }
    char text[kMaxFieldLength + 1];
    std::memcpy(text, field.data(), field.size());
    text[field.size()] = '\0';
    char *stop = nullptr;
    value = std::strtod(text, &stop);
    /* A value the C library reads only in part (a letter in a number) would
     * silently become another number: the file is malformed instead. An
     * overflow reads as infinity and is refused by the builders. */
    return stop == text + field.size();
}

/* ---- MpsFile ------------------------------------------------------------------ */

MpsFile::~MpsFile()
{
    if (file_ != nullptr) fclose(file_);
    freeCharArray(&buffer_);
}

bool MpsFile::open(const char *filename)
{
    if (filename == nullptr) return false;
    file_ = fopen(filename, "rb");
    if (file_ == nullptr) return false;
    /* The reader does its own buffering. */
    setvbuf(file_, nullptr, _IONBF, 0);
    struct stat info;
    if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) {
        allocCharArray(ctx_, &buffer_, kBufferSize);
        capacity_ = kBufferSize;
        return true;
    }
    /* A pipe or device cannot be read twice: hold all of it. Reading stops
     * at the first line over the limit, so that a stream without newlines is
     * never held whole; the pass over the headers reports that line. */
    inMemory_ = true;
    size_t lineLength = 0;
    while (true) {
        if (end_ == capacity_) {
            capacity_ = capacity_ == 0 ? kBufferSize : capacity_ * 2;
            allocCharArray(ctx_, &buffer_, capacity_);
        }
        size_t got = fread(buffer_ + end_, 1, capacity_ - end_, file_);
        if (got == 0) {
            if (ferror(file_)) error_ = true;
            break;
        }
        bool overLong = false;
        for (size_t k = end_; k < end_ + got; k++) {
            lineLength = buffer_[k] == '\n' ? 0 : lineLength + 1;
            if (lineLength > kMaxLineLength) {
                got = k + 1 - end_;
                overLong = true;
                break;
            }
        }
        end_ += got;
        if (overLong) break;
    }
    eof_ = true;
    return true;
}

void MpsFile::seek(uint64_t offset)
{
    if (inMemory_) {
        begin_ = offset < end_ ? static_cast<size_t>(offset) : end_;
        offset_ = begin_;
        return;
    }
    /* Within the buffer: no need to read again. */
    const uint64_t bufferStart = offset_ - begin_;
    if (offset >= bufferStart && offset <= offset_ + (end_ - begin_)) {
        begin_ = static_cast<size_t>(offset - bufferStart);
        offset_ = offset;
        return;
    }
    begin_ = end_ = 0;
    offset_ = offset;
    eof_ = false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) error_ = true;
}

bool MpsFile::fill()
{
    if (eof_ || error_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) return false;
    const size_t got = fread(buffer_ + end_, 1, capacity_ - end_, file_);
    end_ += got;
    if (got == 0) {
        if (ferror(file_)) error_ = true;
        else eof_ = true;
        return false;
    }
    return true;
}

bool MpsFile::next(std::string_view &line)
{
    if (error_) return false;
    size_t scanned = begin_;
    while (true) {
        const void *nl = std::memchr(buffer_ + scanned, '\n', end_ - scanned);
        if (nl != nullptr) {
            const size_t at = static_cast<size_t>(static_cast<const char *>(nl) - buffer_);
            line = std::string_view(buffer_ + begin_, at - begin_);
            lineStart_ = offset_;
            offset_ += at + 1 - begin_;
            begin_ = at + 1;
            return true;
        }
        const size_t pending = end_ - begin_;
        if (!fill()) break;
        scanned = pending;
    }
    if (error_ || begin_ == end_) return false;
    /* The last line without a newline, or a piece of a line the buffer
     * cannot hold. */
    line = std::string_view(buffer_ + begin_, end_ - begin_);
    lineStart_ = offset_;
    offset_ += end_ - begin_;
    begin_ = end_;
    return true;
}

} // namespace zvmps
