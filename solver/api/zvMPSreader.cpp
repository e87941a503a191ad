/*
 * zvMPSreader.cpp -- ZV_load_mps_file: reads the sections of an MPS file in
 * the order the load makes its calls and hands each straight to the ZV_
 * model-building calls.
 *
 * Every line and field is checked against the format's limits (511
 * characters per line, 127 per field): a longer one makes the file malformed
 * (status 32) instead of being cut into pieces that would then be misread.
 * The work memory comes from the instance allocator and is owned by the
 * Loader, so running out of memory anywhere returns -503 with nothing left
 * behind.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "api/zelvio.h"
#include "api/zvMPSreader.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace zvmps {
namespace {

constexpr double kInf = DBL_MAX;

/* Lower bounds set per call when every lower bound starts at 0. */
constexpr int kChunk = 4096;

enum Section {
    SecName, SecObjSense, SecRows, SecColumns, SecRhs, SecRanges, SecBounds,
    SecQuadObj, SecQcMatrix, SecEndata, SecCount
};

int sectionOf(std::string_view word)
{
    if (word == "NAME") return SecName;
    if (word == "OBJSENSE") return SecObjSense;
    if (word == "ROWS") return SecRows;
    if (word == "COLUMNS") return SecColumns;
    if (word == "RHS") return SecRhs;
    if (word == "RANGES") return SecRanges;
    if (word == "BOUNDS") return SecBounds;
    if (word == "QUADOBJ" || word == "QMATRIX") return SecQuadObj;
    if (word == "QCMATRIX") return SecQcMatrix;
    if (word == "ENDATA" || word == "END") return SecEndata;
    return -1;
}

enum BoundKind { BoundUP, BoundLO, BoundMI, BoundPL, BoundFX, BoundFR, BoundBV, BoundLI, BoundUI };

/* Only the first two characters of a bound type count. */
int boundKind(std::string_view type)
{
    if (type.size() < 2) return -1;
    static const char *const names[] = {"UP", "LO", "MI", "PL", "FX", "FR", "BV", "LI", "UI"};
    for (int k = 0; k < 9; ++k) {
        if (type[0] == names[k][0] && type[1] == names[k][1]) return k;
    }
    return -1;
}

/* A growing array from the instance allocator; doubling keeps the number of
 * reallocations small, and large blocks grow without being copied. */
template <class T>
class WorkArray {
public:
    explicit WorkArray(ZLV_context *ctx) : ctx_(ctx) {}
    ~WorkArray() { release(); }
    WorkArray(const WorkArray &) = delete;
    WorkArray &operator=(const WorkArray &) = delete;

    void push(T value)
    {
        if (size_ == capacity_) reserve(capacity_ == 0 ? 1024 : capacity_ * 2);
        data_[size_++] = value;
    }
    /* Exactly n entries, all `fill`. */
    void assign(int64_t n, T fill)
    {
        reserve(n > 0 ? n : 1);
        for (int64_t k = 0; k < n; k++) data_[k] = fill;
        size_ = n;
    }
    void clear() { size_ = 0; }
    void release()
    {
        void *p = data_;
        freeBytes(&p);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    T *data() { return data_; }
    int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](int64_t k) { return data_[k]; }

private:
    void reserve(int64_t n)
    {
        /* The allocator frees the block it fails to grow and leaves NULL. */
        void *p = data_;
        data_ = nullptr;
        try {
            allocBytes(ctx_, &p, static_cast<uint64_t>(n) * sizeof(T));
        } catch (...) {
            data_ = static_cast<T *>(p);
            size_ = capacity_ = 0;
            throw;
        }
        data_ = static_cast<T *>(p);
        capacity_ = n;
    }

    ZLV_context *ctx_;
    T *data_ = nullptr;
    int64_t size_ = 0, capacity_ = 0;
};

/* A message kept until the calls that come before it have been made. */
struct PendingMessage {
    const char *format = nullptr;
    std::string a, b;
    void set(const char *f, std::string_view first, std::string_view second = {})
    {
        format = f;
        a.assign(first);
        b.assign(second);
    }
};

class Loader {
public:
    Loader(ZLV_context *ctx, const char *filename)
        : ctx_(ctx), filename_(filename), file_(ctx), rows_(ctx), cols_(ctx), rowTypes_(ctx), rhs_(ctx),
          colInteger_(ctx), conRows_(ctx), conCols_(ctx), objCols_(ctx), conVals_(ctx), objVals_(ctx),
          v1_(ctx), v2_(ctx), coefs_(ctx)
    {
    }

    int run()
    {
        if (!file_.open(filename_)) {
            printMessage(ctx_, "ERROR: file %s not found.\n", filename_ != nullptr ? filename_ : "(null)");
            return kStatusBadFile;
        }
        int rc;
        if ((rc = scanHeaders()) != 0) return rc;
        if ((rc = readObjSense()) != 0) return rc;
        if ((rc = readRows()) != 0) return rc;
        if ((rc = readColumns()) != 0) return rc;
        if ((rc = readRhs()) != 0) return rc;
        if ((rc = addCoefficients()) != 0) return rc;
        if ((rc = setNames()) != 0) return rc;
        if ((rc = readBounds()) != 0) return rc;
        if ((rc = readRanges()) != 0) return rc;
        if ((rc = readQuadObj()) != 0) return rc;
        return readQcMatrix();
    }

private:
    ZLV_context *ctx_;
    const char *filename_;
    MpsFile file_;
    MpsFields f_;

    uint64_t start_[SecCount] = {};   /* first data line of each section */
    bool has_[SecCount] = {};
    uint64_t objSenseAt_ = 0;         /* the (last) OBJSENSE header line */
    uint64_t qcFirstAt_ = 0;          /* the first QCMATRIX header line */

    bool hasObjRow_ = false;
    char objRow_[kMaxFieldLength];
    size_t objRowLen_ = 0;

    MpsNameMap rows_, cols_;
    WorkArray<int8_t> rowTypes_;
    WorkArray<double> rhs_;
    WorkArray<int8_t> colInteger_;
    WorkArray<int32_t> conRows_, conCols_, objCols_;
    WorkArray<double> conVals_, objVals_;
    WorkArray<int32_t> v1_, v2_;
    WorkArray<double> coefs_;

    /* ---- Statuses and messages ---- */

    /* Prints a message with one or two texts from the file; 32. A text is
     * shown up to its first NUL byte, as %s shows it. */
    int badFile(const char *format, std::string_view a, std::string_view b = {})
    {
        const std::string first(a), second(b);
        printMessage(ctx_, format, first.c_str(), second.c_str());
        return kStatusBadFile;
    }
    int badFile(const PendingMessage &m) { return badFile(m.format, m.a, m.b); }
    int fieldTooLong(std::string_view line)
    {
        return badFile("ERROR: field longer than 127 characters in MPS file: %s\n", shownLine(line));
    }
    int badNumber(std::string_view field, std::string_view line)
    {
        return badFile("ERROR: invalid number %s in MPS file: %s\n", field, shownLine(line));
    }
    int unreadable()
    {
        printMessage(ctx_, "ERROR: file %s could not be read.\n", filename_);
        return kStatusBadFile;
    }
    /* A model-building call failed: 16, or -503 when memory ran out (the
     * call has set the instance's status as every entry does). */
    static int built(int rc)
    {
        if (rc == 0) return 0;
        return rc == ZLV_RC_OUT_OF_MEMORY ? rc : kStatusBuildFailed;
    }

    bool isObjRow(std::string_view name) const
    {
        return hasObjRow_ && name == std::string_view(objRow_, objRowLen_);
    }
    int32_t rowIndex(std::string_view name) const { return static_cast<int32_t>(rows_.find(name)); }
    int32_t colIndex(std::string_view name) const { return static_cast<int32_t>(cols_.find(name)); }

    /* Walks the data lines of a section: blank-led lines up to the first
     * line that begins with anything else. Comment lines and lines holding
     * nothing but separators (a CR-LF file's empty line among them) are
     * skipped wherever they stand: files commonly annotate their columns,
     * and ending the section there would silently drop the rest of it.
     * fn(line) sees the fields in f_ and returns 0 to go on. With `defer`,
     * the message for a field over the limit is kept there, not printed. */
    template <class Fn>
    int forEachDataLine(int section, Fn &&fn, PendingMessage *defer = nullptr)
    {
        if (!has_[section]) return 0;
        file_.seek(start_[section]);
        std::string_view line;
        while (file_.next(line)) {
            if (isSkippedLine(line)) continue;
            if (line[0] != ' ') break;
            splitFields(line, f_);
            if (f_.tooLong && defer != nullptr) {
                defer->set("ERROR: field longer than 127 characters in MPS file: %s\n", shownLine(line));
                return kStatusBadFile;
            }
            if (f_.tooLong) return fieldTooLong(line);
            const int rc = fn(line);
            if (rc != 0) return rc;
        }
        return file_.readError() ? unreadable() : 0;
    }

    /* ---- The pass over the whole file ---- */

    /* Records where each section starts. A line over the limit anywhere in
     * the file wins over a bad header, since nothing of such a file is read. */
    int scanHeaders()
    {
        PendingMessage headerError;
        int lastHeader = -1;
        bool qcSeen = false;
        uint64_t lineNumber = 0;
        std::string_view line;
        while (file_.next(line)) {
            lineNumber++;
            if (line.size() > kMaxLineLength) {
                const std::string number = std::to_string(lineNumber);
                printMessage(ctx_, "ERROR: line %s of the MPS file is longer than 511 characters.\n", number.c_str());
                return kStatusBadFile;
            }
            if (headerError.format != nullptr || line.empty()) continue;
            const char c = line[0];
            if (c == ' ' || c == '*' || c == '#' || c == '\r') continue;
            splitFields(line, f_);
            if (f_.count == 0) continue;
            const int sec = sectionOf(f_[0]);
            if (sec < 0) {
                headerError.set("ERROR: MPS flag %s is not supported by Zelvio.\n", f_[0]);
                continue;
            }
            if (sec == SecQcMatrix) {
                if (qcSeen && lastHeader != SecQcMatrix) {
                    headerError.set("ERROR: Quadratic constraints must be contiguously specified\n"
                                    "       in MPS file for the Zelvio MPS reader.\n",
                                    "");
                    continue;
                }
                if (!qcSeen) qcFirstAt_ = file_.lineStart();
                qcSeen = true;
            }
            if (sec == SecObjSense) objSenseAt_ = file_.lineStart();
            start_[sec] = file_.nextLineStart();
            has_[sec] = true;
            lastHeader = sec;
        }
        if (file_.readError()) return unreadable();
        if (headerError.format != nullptr) return badFile(headerError);
        return 0;
    }

    /* ---- Objective sense, rows, columns, right-hand sides ---- */

    int readObjSense()
    {
        if (!has_[SecObjSense]) return 0;
        file_.seek(objSenseAt_);
        std::string_view line;
        if (!file_.next(line)) return unreadable();
        splitFields(line, f_);
        if (f_.tooLong) return fieldTooLong(line);
        std::string_view sense;
        if (f_.count != 2) {
            /* Not exactly two fields on the header: the next line decides. */
            if (!file_.next(line)) {
                if (file_.readError()) return unreadable();
                printMessage(ctx_, "ERROR: Objective sense missing in MPS file.\n");
                return kStatusBadFile;
            }
            splitFields(line, f_);
            if (f_.tooLong) return fieldTooLong(line);
            if (f_.count > 0) sense = f_[0];
        } else {
            sense = f_[1];
        }
        if (sense == "MAX" || sense == "MAXIMIZE") {
            const int rc = ZV_set_obj_goal(ctx_, 1);
            if (rc == ZLV_RC_OUT_OF_MEMORY) return rc;
            if (rc != 0) printMessage(ctx_, "WARNING: fail to load objective sense. Set as MINIMIZE\n");
        }
        return 0;
    }

    /* The first N row is the objective; every other row is a constraint. */
    int readRows()
    {
        int rc = forEachDataLine(SecRows, [&](std::string_view line) {
            if (f_.count < 2) return badFile("ERROR: Incorrect ROWS line in MPS file: %s\n", shownLine(line));
            const std::string_view type = f_[0];
            if (type == "N" && !hasObjRow_) {
                hasObjRow_ = true;
                objRowLen_ = f_[1].size();
                std::memcpy(objRow_, f_[1].data(), objRowLen_);
                return 0;
            }
            int8_t code = RowE;
            if (type == "N") code = RowN;
            else if (type == "L") code = RowL;
            else if (type == "G") code = RowG;
            /* More rows than the API can number: no model can come from it. */
            if (rows_.count() >= INT_MAX) return kStatusBuildFailed;
            rows_.add(f_[1]);
            rowTypes_.push(code);
            return 0;
        });
        if (rc != 0) return rc;
        const int numCons = static_cast<int>(rows_.count());
        rhs_.assign(numCons, 0.0);
        return built(ZV_add_cons(ctx_, numCons, nullptr));
    }

    /* Consecutive lines with one column name make one variable; a variable
     * whose first line lies inside an 'INTORG' block is integer. */
    int readColumns()
    {
        bool inInteger = false;
        bool haveColumn = false;
        char current[kMaxFieldLength];
        size_t currentLen = 0;
        int rc = forEachDataLine(SecColumns, [&](std::string_view line) {
            if (f_.count != 3 && f_.count != 5)
                return badFile("ERROR: invalid number of columns in MPS file: %s\n", shownLine(line));
            if (f_[1] == "'MARKER'") {
                if (f_[2] == "'INTORG'") inInteger = true;
                else if (f_[2] == "'INTEND'") inInteger = false;
                return 0;
            }
            const std::string_view name = f_[0];
            if (!haveColumn || name != std::string_view(current, currentLen)) {
                if (cols_.count() >= INT_MAX) return kStatusBuildFailed;
                haveColumn = true;
                currentLen = name.size();
                std::memcpy(current, name.data(), currentLen);
                cols_.add(name);
                colInteger_.push(inInteger ? 1 : 0);
            }
            const int32_t col = static_cast<int32_t>(cols_.count() - 1);
            for (int k = 1; k + 1 < f_.count; k += 2) {
                double v;
                if (!parseNumber(f_[k + 1], v)) return badNumber(f_[k + 1], line);
                if (isObjRow(f_[k])) {
                    objCols_.push(col);
                    objVals_.push(v);
                } else {
                    conRows_.push(rowIndex(f_[k]));
                    conCols_.push(col);
                    conVals_.push(v);
                }
            }
            return 0;
        });
        if (rc != 0) return rc;
        return built(ZV_add_vars(ctx_, static_cast<int>(cols_.count()), nullptr));
    }

    /* All RHS sets are merged; a value on the objective row is the negated
     * objective constant, one on an unknown row is ignored. */
    int readRhs()
    {
        WorkArray<double> objRhs(ctx_);
        int rc = forEachDataLine(SecRhs, [&](std::string_view line) {
            if (f_.count != 3 && f_.count != 5)
                return badFile("ERROR: Incorrect RHS in MPS file: %s\n", shownLine(line));
            for (int k = 1; k + 1 < f_.count; k += 2) {
                double v;
                if (!parseNumber(f_[k + 1], v)) return badNumber(f_[k + 1], line);
                if (isObjRow(f_[k])) {
                    objRhs.push(v);
                    continue;
                }
                const int32_t row = rowIndex(f_[k]);
                if (row >= 0) rhs_[row] = v;
            }
            return 0;
        });
        if (rc != 0) return rc;
        for (int64_t k = 0; k < objRhs.size(); k++) {
            if ((rc = built(ZV_add_obj_constant(ctx_, -objRhs[k]))) != 0) return rc;
        }
        const int numCons = static_cast<int>(rows_.count());
        for (int i = 0; i < numCons; i++) {
            const double b = rhs_[i];
            switch (rowTypes_[i]) {
            case RowE: rc = ZV_set_con_eqbnd(ctx_, i, b); break;
            case RowL: rc = ZV_set_con_upbnd(ctx_, i, b); break;
            case RowG: rc = ZV_set_con_lobnd(ctx_, i, b); break;
            default:
                rc = ZV_set_con_lobnd(ctx_, i, -kInf);
                if (rc == 0) rc = ZV_set_con_upbnd(ctx_, i, kInf);
                break;
            }
            if (rc != 0) return built(rc);
        }
        /* Only RANGES reads the types and right-hand sides again. */
        if (!has_[SecRanges]) {
            rhs_.release();
            rowTypes_.release();
        }
        return 0;
    }

    /* Integer blocks, then every coefficient in one call per kind. */
    int addCoefficients()
    {
        int rc;
        const int numVars = static_cast<int>(cols_.count());
        for (int j = 0; j < numVars; j++) {
            if (!colInteger_[j]) continue;
            if ((rc = built(ZV_set_var_type(ctx_, j, 1))) != 0) return rc;
            if ((rc = built(ZV_set_var_lobnd(ctx_, j, 0.0))) != 0) return rc;
        }
        colInteger_.release();
        if (!conVals_.empty()) {
            rc = ZV_add_con_linear_struct(ctx_, conVals_.size(), conRows_.data(), conCols_.data(), conVals_.data());
            if (rc != 0) return built(rc);
        }
        conRows_.release();
        conCols_.release();
        conVals_.release();
        if (objVals_.size() > INT_MAX) return kStatusBuildFailed;
        if (!objVals_.empty()) {
            rc = ZV_add_obj_linear_struct(ctx_, static_cast<int>(objVals_.size()), objCols_.data(), objVals_.data());
            if (rc != 0) return built(rc);
        }
        objCols_.release();
        objVals_.release();
        return 0;
    }

    /* ---- Names ---- */

    int setNames()
    {
        int rc = 0;
        cols_.forEach([&](int64_t j, const char *name, size_t) {
            if (rc == 0) rc = built(ZV_set_var_name(ctx_, static_cast<int>(j), name));
        });
        if (rc != 0) return rc;
        rows_.forEach([&](int64_t i, const char *name, size_t) {
            if (rc == 0) rc = built(ZV_set_con_name(ctx_, static_cast<int>(i), name));
        });
        return rc;
    }

    /* ---- Bounds and ranges ---- */

    /* Applies one bound line to variable j (j may be -1: the setter refuses). */
    int applyBound(int kind, int j, double value)
    {
        int rc = 0;
        switch (kind) {
        case BoundUP: rc = ZV_set_var_upbnd(ctx_, j, value); break;
        case BoundLO: rc = ZV_set_var_lobnd(ctx_, j, value); break;
        case BoundMI:
            rc = ZV_set_var_lobnd(ctx_, j, -kInf);
            if (rc == 0) rc = ZV_set_var_upbnd(ctx_, j, 0.0);
            break;
        case BoundPL: rc = ZV_set_var_upbnd(ctx_, j, kInf); break;
        case BoundFX: rc = ZV_set_var_fxbnd(ctx_, j, value); break;
        case BoundFR:
            rc = ZV_set_var_upbnd(ctx_, j, kInf);
            if (rc == 0) rc = ZV_set_var_lobnd(ctx_, j, -kInf);
            break;
        case BoundBV:
            rc = ZV_set_var_type(ctx_, j, 1);
            if (rc == 0) rc = ZV_set_var_lobnd(ctx_, j, 0.0);
            if (rc == 0) rc = ZV_set_var_upbnd(ctx_, j, 1.0);
            break;
        case BoundLI:
            rc = ZV_set_var_type(ctx_, j, 1);
            if (rc == 0) rc = ZV_set_var_lobnd(ctx_, j, value);
            if (rc == 0) rc = ZV_set_var_upbnd(ctx_, j, kInf);
            break;
        case BoundUI:
            rc = ZV_set_var_type(ctx_, j, 1);
            if (rc == 0) rc = ZV_set_var_upbnd(ctx_, j, value);
            break;
        default: break;
        }
        return rc;
    }

    /* Every lower bound starts at 0, then each line applies its type. */
    int readBounds()
    {
        const int numVars = static_cast<int>(cols_.count());
        if (numVars > 0) {
            WorkArray<int32_t> indices(ctx_);
            WorkArray<double> zeros(ctx_);
            const int chunk = numVars < kChunk ? numVars : kChunk;
            indices.assign(chunk, 0);
            zeros.assign(chunk, 0.0);
            for (int first = 0; first < numVars; first += chunk) {
                const int count = numVars - first < chunk ? numVars - first : chunk;
                for (int k = 0; k < count; k++) indices[k] = first + k;
                const int rc = ZV_set_var_lobnds(ctx_, count, indices.data(), zeros.data());
                if (rc != 0) return built(rc);
            }
        }
        return forEachDataLine(SecBounds, [&](std::string_view line) {
            const int kind = boundKind(f_[0]);
            if (kind < 0)
                return badFile("ERROR: parsing MPS file: %s is not a valid identifier for bounds\n", f_[0]);
            const bool needsValue =
                kind == BoundUP || kind == BoundLO || kind == BoundFX || kind == BoundLI || kind == BoundUI;
            if (f_.count < 3 || (needsValue && f_.count < 4))
                return badFile("ERROR: Incorrect BOUNDS line in MPS file: %s\n", shownLine(line));
            double value = 0.0;
            if (needsValue && !parseNumber(f_[3], value)) return badNumber(f_[3], line);
            const int j = colIndex(f_[2]);
            if (j < 0) {
                /* The setter refuses index -1 with its own message first. */
                applyBound(kind, -1, value);
                return badFile("ERROR: parsing MPS file: %s is not a valid identifier for bounds\n", f_[0]);
            }
            return built(applyBound(kind, j, value));
        });
    }

    /* A range widens a row from its right-hand side b. */
    int applyRange(int32_t row, double range)
    {
        const double b = rhs_[row];
        switch (rowTypes_[row]) {
        case RowE:
            return built(range > 0 ? ZV_set_con_upbnd(ctx_, row, b + range) : ZV_set_con_lobnd(ctx_, row, b + range));
        case RowL: return built(ZV_set_con_lobnd(ctx_, row, b - std::fabs(range)));
        case RowG: return built(ZV_set_con_upbnd(ctx_, row, b + std::fabs(range)));
        default: return 0;
        }
    }

    int readRanges()
    {
        return forEachDataLine(SecRanges, [&](std::string_view line) {
            const bool shapeOk = f_.count == 3 || f_.count == 5;
            const int32_t row = shapeOk ? rowIndex(f_[1]) : -1;
            if (row < 0 || isObjRow(f_[1]))
                return badFile("ERROR: Uncorrect RANGE in MPS file %s.\n", shownLine(line));
            double v;
            if (!parseNumber(f_[2], v)) return badNumber(f_[2], line);
            int rc = applyRange(row, v);
            if (rc != 0) return rc;
            if (f_.count == 5) {
                /* The first pair is applied before the second is read. */
                if (!parseNumber(f_[4], v)) return badNumber(f_[4], line);
                const int32_t second = isObjRow(f_[3]) ? -1 : rowIndex(f_[3]);
                if (second >= 0 && (rc = applyRange(second, v)) != 0) return rc;
            }
            return 0;
        });
    }

    /* ---- Quadratic sections ---- */

    /* One (column1, column2, value) line into v1_, v2_, coefs_. A term
     * naming an undeclared column is passed with the first index -1, which
     * the builder refuses (a negative second index would turn the term into
     * a linear one); the first such name is kept for the message. */
    bool quadTerm(std::string_view line, const char *section, bool halveSquares, std::string &unknown,
                  PendingMessage &failure)
    {
        if (f_.count != 3) {
            failure.set("ERROR: Incorrect %s line in MPS file: %s\n", section, shownLine(line));
            return false;
        }
        const int32_t c1 = colIndex(f_[0]);
        const int32_t c2 = colIndex(f_[1]);
        double v;
        if (!parseNumber(f_[2], v)) {
            failure.set("ERROR: invalid number %s in MPS file: %s\n", f_[2], shownLine(line));
            return false;
        }
        const bool known = c1 >= 0 && c2 >= 0;
        if (!known && unknown.empty()) unknown.assign(c1 < 0 ? f_[0] : f_[1]);
        v1_.push(known ? c1 : -1);
        v2_.push(known ? c2 : 0);
        coefs_.push(halveSquares && known && c1 == c2 ? v / 2.0 : v);
        return true;
    }

    void reportUnknown(const std::string &unknown, const char *section)
    {
        if (!unknown.empty())
            printMessage(ctx_, "ERROR: column %s in the %s section of the MPS file is not defined.\n",
                         unknown.c_str(), section);
    }

    /* The terms read before a malformed line are still added. */
    int readQuadObj()
    {
        PendingMessage failure;
        std::string unknown;
        int rc = forEachDataLine(
            SecQuadObj,
            [&](std::string_view line) { return quadTerm(line, "QUADOBJ", true, unknown, failure) ? 0 : kStatusBadFile; },
            &failure);
        if (rc != 0 && failure.format == nullptr) return rc;
        if (!coefs_.empty()) {
            reportUnknown(unknown, "QUADOBJ");
            const int call = ZV_add_obj_quadratic_struct(ctx_, coefs_.size(), v1_.data(), v2_.data(), coefs_.data());
            if (call != 0) return built(call);
        }
        if (failure.format != nullptr) return badFile(failure);
        return 0;
    }

    /* Blocks follow one another: each header names its row and its data
     * are the data lines after it, read like any section's; reading goes on
     * while the next line that is not skipped is another QCMATRIX header.
     * Each complete block is added before the next is read. */
    int readQcMatrix()
    {
        if (!has_[SecQcMatrix]) return 0;
        file_.seek(qcFirstAt_);
        std::string_view line;
        if (!file_.next(line)) return unreadable();
        while (true) {
            splitFields(line, f_);
            if (f_.tooLong) return fieldTooLong(line);
            if (f_.count < 2 || f_[0] != "QCMATRIX")
                return badFile("ERROR: Incorrect QCMATRIX line in MPS file: %s\n", shownLine(line));
            const int32_t row = isObjRow(f_[1]) ? -1 : rowIndex(f_[1]);
            v1_.clear();
            v2_.clear();
            coefs_.clear();
            std::string unknown;
            PendingMessage failure;
            bool more = false;
            while ((more = file_.next(line))) {
                if (isSkippedLine(line)) continue;
                if (line[0] != ' ') break;
                splitFields(line, f_);
                if (f_.tooLong) return fieldTooLong(line);
                if (!quadTerm(line, "QCMATRIX", false, unknown, failure)) return badFile(failure);
            }
            if (!coefs_.empty()) {
                reportUnknown(unknown, "QCMATRIX");
                const int call = ZV_add_con_quadratic_struct_one(ctx_, coefs_.size(), row, v1_.data(), v2_.data(),
                                                                 coefs_.data());
                if (call != 0) return built(call);
            }
            if (!more) return file_.readError() ? unreadable() : 0;
            splitFields(line, f_);
            if (f_.count == 0 || f_[0] != "QCMATRIX") return 0;
        }
    }
};

} // namespace
} // namespace zvmps

int ZV_load_mps_file(ZLV_context *ctx, const char *filename)
{
    if (checkContext(ctx, 0, "ZV_load_mps_file")) return ZLV_RC_BAD_CONTEXT;
    /* No lock here: every model-building call below takes it itself. The
     * guard turns a failed allocation of the reader's own work into -503;
     * the Loader releases its work memory and closes the file on the way. */
    return zlvGuard(ctx, [&] {
        if (ctx->app_n > 0 || ctx->app_m > 0) {
            printMessage(ctx, "ERROR: Problem zc should be empty\n");
            return zvmps::kStatusNotEmpty;
        }
        zvmps::Loader loader(ctx, filename);
        return loader.run();
    });
}
