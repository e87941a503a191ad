/*
 * zvMPSreader.cpp -- ZV_load_mps_file: the parser (file text to MpsModel)
 * and the loader (MpsModel to ZV_ calls).
 *
 * Every line and field is held in a std::string sized from the input; the
 * format's limits (511 characters per line, 127 per field) are checked and a
 * longer line or field makes the file malformed (status 32) instead of being
 * cut into pieces that would then be misread.
 */
#include "api/zvMPSreader.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "api/zelvio.h"
#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace zvmps {
namespace {

/* djb2 string hash; the maps start with 1024 buckets. */
struct Djb2 {
    size_t operator()(const std::string &s) const noexcept
    {
        size_t h = 5381;
        for (unsigned char c : s) h = h * 33 + c;
        return h;
    }
};
using NameMap = std::unordered_map<std::string, int, Djb2>;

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

/* Field separators: the blank, and the other characters that the C library's
 * %s conversion stops at, so that tab-separated and CR-LF files read as
 * intended. A NUL byte separates too, so no name ever carries one. */
inline bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
        if (i > start) fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

/* The line as it is shown in messages: without trailing blanks and CR. */
std::string shown(std::string_view line)
{
    size_t end = line.size();
    while (end > 0 && isSeparator(line[end - 1])) --end;
    return std::string(line.substr(0, end));
}

std::string format(const char *fmt, const std::string &a)
{
    const int len = snprintf(nullptr, 0, fmt, a.c_str());
    std::string out(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    if (len > 0) snprintf(out.data(), out.size() + 1, fmt, a.c_str());
    return out;
}

std::string format(const char *fmt, const std::string &a, const std::string &b)
{
    const int len = snprintf(nullptr, 0, fmt, a.c_str(), b.c_str());
    std::string out(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    if (len > 0) snprintf(out.data(), out.size() + 1, fmt, a.c_str(), b.c_str());
    return out;
}

/* Splits text into lines (without their '\n'); false, with the failure set,
 * when a line is longer than the format allows. */
bool splitLines(const std::string &text, std::vector<std::string> &lines, MpsModel &model)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > kMaxLineLength) {
            model.failStage = StageHeaders;
            model.failMessage = format("ERROR: line %s of the MPS file is longer than 511 characters.\n",
                                       std::to_string(lines.size() + 1));
            return false;
        }
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return true;
}

class Parser {
public:
    Parser(const std::vector<std::string> &lines, MpsModel &model) : lines_(lines), m_(model)
    {
        rowMap_.reserve(1024);
        colMap_.reserve(1024);
    }

    void run()
    {
        if (!scanHeaders()) return;
        if (!readObjSense()) return;
        if (!readRows()) return;
        if (!readColumns()) return;
        if (!readRhs()) return;
        if (!readBounds()) return;
        if (!readRanges()) return;
        if (!readQuadObj()) return;
        readQcMatrix();
    }

private:
    const std::vector<std::string> &lines_;
    MpsModel &m_;
    long start_[SecCount] = {};     /* first data line of each section, -1 absent */
    long objSenseLine_ = -1;
    long qcFirst_ = -1;             /* first QCMATRIX header line */
    NameMap rowMap_;
    NameMap colMap_;

    bool fail(int stage, std::string message)
    {
        m_.failStage = stage;
        m_.failMessage = std::move(message);
        return false;
    }

    /* Fields of a line that the reader uses; a field over the limit fails. */
    bool fieldsOf(std::string_view line, int stage, std::vector<std::string_view> &fields)
    {
        fields = splitFields(line);
        for (std::string_view f : fields) {
            if (f.size() > kMaxFieldLength)
                return fail(stage, format("ERROR: field longer than 127 characters in MPS file: %s\n", shown(line)));
        }
        return true;
    }

    bool number(std::string_view field, std::string_view line, int stage, double &value)
    {
        const std::string text(field);
        char *end = nullptr;
        value = strtod(text.c_str(), &end);
        /* A value the C library reads only in part (a letter in a number) would
         * silently become another number: the file is malformed instead. An
         * overflow reads as infinity and is refused by the builders. */
        if (end == text.c_str() || *end != '\0')
            return fail(stage, format("ERROR: invalid number %s in MPS file: %s\n", text, shown(line)));
        return true;
    }

    int rowIndex(std::string_view name) const
    {
        auto it = rowMap_.find(std::string(name));
        return it == rowMap_.end() ? -1 : it->second;
    }

    int colIndex(std::string_view name) const
    {
        auto it = colMap_.find(std::string(name));
        return it == colMap_.end() ? -1 : it->second;
    }

    bool isObjRow(std::string_view name) const { return m_.hasObjRow && name == m_.objRowName; }

    /* Walks the data lines of the section that starts at `first`: blank-led
     * lines up to the first line that begins with anything else. Comment
     * lines and lines holding nothing but separators (a CR-LF file's empty
     * line among them) are skipped wherever they stand: files commonly
     * annotate their columns, and ending the section there would silently
     * drop the rest of it. fn(line, fields) returns false to stop. */
    template <class Fn>
    bool forEachDataLine(long first, int stage, Fn &&fn)
    {
        if (first < 0) return true;
        std::vector<std::string_view> fields;
        for (size_t i = static_cast<size_t>(first); i < lines_.size(); ++i) {
            const std::string &line = lines_[i];
            if (isSkipped(line)) continue;
            if (line[0] != ' ') break;
            if (!fieldsOf(line, stage, fields)) return false;
            if (fields.empty()) continue;
            if (!fn(std::string_view(line), fields)) return false;
        }
        return true;
    }

    static bool isSkipped(const std::string &line)
    {
        if (line.empty() || line[0] == '*' || line[0] == '#') return true;
        for (char c : line) {
            if (!isSeparator(c)) return false;
        }
        return true;
    }

    bool scanHeaders()
    {
        for (long &s : start_) s = -1;
        int lastHeader = -1;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const std::string &line = lines_[i];
            if (line.empty()) continue;
            const char c = line[0];
            if (c == ' ' || c == '*' || c == '#' || c == '\r') continue;
            const std::vector<std::string_view> fields = splitFields(line);
            if (fields.empty()) continue;
            const int sec = sectionOf(fields[0]);
            if (sec < 0)
                return fail(StageHeaders, format("ERROR: MPS flag %s is not supported by Zelvio.\n",
                                                 std::string(fields[0])));
            if (sec == SecQcMatrix) {
                if (qcFirst_ >= 0 && lastHeader != SecQcMatrix)
                    return fail(StageHeaders, "ERROR: Quadratic constraints must be contiguously specified\n"
                                              "       in MPS file for the Zelvio MPS reader.\n");
                if (qcFirst_ < 0) qcFirst_ = static_cast<long>(i);
            }
            if (sec == SecObjSense) objSenseLine_ = static_cast<long>(i);
            start_[sec] = static_cast<long>(i) + 1;
            lastHeader = sec;
        }
        return true;
    }

    bool readObjSense()
    {
        if (objSenseLine_ < 0) return true;
        std::vector<std::string_view> fields;
        if (!fieldsOf(lines_[objSenseLine_], StageObjSense, fields)) return false;
        std::string sense;
        if (fields.size() == 2) {
            sense = fields[1];
        } else {
            const size_t next = static_cast<size_t>(objSenseLine_) + 1;
            if (next >= lines_.size()) return fail(StageObjSense, "ERROR: Objective sense missing in MPS file.\n");
            if (!fieldsOf(lines_[next], StageObjSense, fields)) return false;
            if (!fields.empty()) sense = fields[0];
        }
        m_.hasObjSense = true;
        m_.maximize = (sense == "MAX" || sense == "MAXIMIZE") ? 1 : 0;
        return true;
    }

    bool readRows()
    {
        return forEachDataLine(start_[SecRows], StageRows, [&](std::string_view line, auto &fields) {
            if (fields.size() < 2)
                return fail(StageRows, format("ERROR: Incorrect ROWS line in MPS file: %s\n", shown(line)));
            const std::string_view type = fields[0];
            if (type == "N" && !m_.hasObjRow) {
                m_.hasObjRow = true;
                m_.objRowName = std::string(fields[1]);
                return true;
            }
            int code = RowE;
            if (type == "N") code = RowN;
            else if (type == "L") code = RowL;
            else if (type == "G") code = RowG;
            rowMap_[std::string(fields[1])] = static_cast<int>(m_.rowNames.size());
            m_.rowNames.emplace_back(fields[1]);
            m_.rowTypes.push_back(code);
            m_.rhs.push_back(0.0);
            return true;
        });
    }

    bool readColumns()
    {
        bool inInteger = false;
        bool haveColumn = false;
        std::string current;
        return forEachDataLine(start_[SecColumns], StageColumns, [&](std::string_view line, auto &fields) {
            if (fields.size() != 3 && fields.size() != 5)
                return fail(StageColumns, format("ERROR: invalid number of columns in MPS file: %s\n", shown(line)));
            if (fields[1] == "'MARKER'") {
                if (fields[2] == "'INTORG'") inInteger = true;
                else if (fields[2] == "'INTEND'") inInteger = false;
                return true;
            }
            if (!haveColumn || fields[0] != current) {
                haveColumn = true;
                current = std::string(fields[0]);
                colMap_[current] = static_cast<int>(m_.colNames.size());
                m_.colNames.push_back(current);
                m_.colInteger.push_back(inInteger ? 1 : 0);
            }
            const int col = static_cast<int>(m_.colNames.size()) - 1;
            for (size_t k = 1; k + 1 < fields.size(); k += 2) {
                double v;
                if (!number(fields[k + 1], line, StageColumns, v)) return false;
                if (isObjRow(fields[k])) {
                    m_.objCols.push_back(col);
                    m_.objVals.push_back(v);
                } else {
                    m_.conRows.push_back(rowIndex(fields[k]));
                    m_.conCols.push_back(col);
                    m_.conVals.push_back(v);
                }
            }
            return true;
        });
    }

    bool readRhs()
    {
        return forEachDataLine(start_[SecRhs], StageRhs, [&](std::string_view line, auto &fields) {
            if (fields.size() != 3 && fields.size() != 5)
                return fail(StageRhs, format("ERROR: Incorrect RHS in MPS file: %s\n", shown(line)));
            for (size_t k = 1; k + 1 < fields.size(); k += 2) {
                double v;
                if (!number(fields[k + 1], line, StageRhs, v)) return false;
                if (isObjRow(fields[k])) {
                    m_.objRhs.push_back(v);
                    continue;
                }
                const int row = rowIndex(fields[k]);
                if (row >= 0) m_.rhs[row] = v;
            }
            return true;
        });
    }

    static int boundKind(std::string_view type)
    {
        if (type.size() < 2) return -1;
        static const char *const names[] = {"UP", "LO", "MI", "PL", "FX", "FR", "BV", "LI", "UI"};
        for (int k = 0; k < 9; ++k) {
            if (type[0] == names[k][0] && type[1] == names[k][1]) return k;
        }
        return -1;
    }

    bool readBounds()
    {
        return forEachDataLine(start_[SecBounds], StageBounds, [&](std::string_view line, auto &fields) {
            const int kind = boundKind(fields[0]);
            if (kind < 0)
                return fail(StageBounds, format("ERROR: parsing MPS file: %s is not a valid identifier for bounds\n",
                                                std::string(fields[0])));
            const bool needsValue = kind == BoundUP || kind == BoundLO || kind == BoundFX ||
                                    kind == BoundLI || kind == BoundUI;
            if (fields.size() < 3 || (needsValue && fields.size() < 4))
                return fail(StageBounds, format("ERROR: Incorrect BOUNDS line in MPS file: %s\n", shown(line)));
            MpsBound b{kind, colIndex(fields[2]), 0.0};
            if (needsValue && !number(fields[3], line, StageBounds, b.value)) return false;
            m_.bounds.push_back(b);
            if (b.column < 0) {
                m_.failAppliesLastBound = true;
                return fail(StageBounds, format("ERROR: parsing MPS file: %s is not a valid identifier for bounds\n",
                                                std::string(fields[0])));
            }
            return true;
        });
    }

    bool readRanges()
    {
        m_.hasRanges = start_[SecRanges] >= 0;
        return forEachDataLine(start_[SecRanges], StageRanges, [&](std::string_view line, auto &fields) {
            const bool shapeOk = fields.size() == 3 || fields.size() == 5;
            const int row = shapeOk ? rowIndex(fields[1]) : -1;
            if (row < 0 || isObjRow(fields[1]))
                return fail(StageRanges, format("ERROR: Uncorrect RANGE in MPS file %s.\n", shown(line)));
            double v;
            if (!number(fields[2], line, StageRanges, v)) return false;
            m_.ranges.push_back({row, v});
            if (fields.size() == 5) {
                if (!number(fields[4], line, StageRanges, v)) return false;
                const int second = isObjRow(fields[3]) ? -1 : rowIndex(fields[3]);
                if (second >= 0) m_.ranges.push_back({second, v});
            }
            return true;
        });
    }

    /* One (column1, column2, value) line of QUADOBJ or QCMATRIX. */
    bool quadTerm(std::string_view line, const std::vector<std::string_view> &fields, int stage,
                  const char *section, MpsQuadTerm &t)
    {
        if (fields.size() != 3)
            return fail(stage, format("ERROR: Incorrect %s line in MPS file: %s\n", section, shown(line)));
        t.column1 = colIndex(fields[0]);
        t.column2 = colIndex(fields[1]);
        if (t.column1 < 0) t.unknownName = std::string(fields[0]);
        else if (t.column2 < 0) t.unknownName = std::string(fields[1]);
        return number(fields[2], line, stage, t.value);
    }

    bool readQuadObj()
    {
        m_.hasQuadObj = start_[SecQuadObj] >= 0;
        return forEachDataLine(start_[SecQuadObj], StageQuadObj, [&](std::string_view line, auto &fields) {
            MpsQuadTerm t;
            if (!quadTerm(line, fields, StageQuadObj, "QUADOBJ", t)) return false;
            m_.quadObj.push_back(std::move(t));
            return true;
        });
    }

    /* Blocks follow one another: each header names its row and its data
     * are the data lines after it, read like any section's; reading goes on
     * while the next line that is not skipped is another QCMATRIX header. */
    bool readQcMatrix()
    {
        size_t i = qcFirst_ < 0 ? lines_.size() : static_cast<size_t>(qcFirst_);
        std::vector<std::string_view> fields;
        while (i < lines_.size()) {
            const std::string &header = lines_[i];
            if (!fieldsOf(header, StageQcMatrix, fields)) return false;
            if (fields.size() < 2 || fields[0] != "QCMATRIX")
                return fail(StageQcMatrix, format("ERROR: Incorrect QCMATRIX line in MPS file: %s\n", shown(header)));
            MpsQcBlock block;
            block.row = isObjRow(fields[1]) ? -1 : rowIndex(fields[1]);
            size_t j = i + 1;
            for (; j < lines_.size(); ++j) {
                const std::string &line = lines_[j];
                if (isSkipped(line)) continue;
                if (line[0] != ' ') break;
                if (!fieldsOf(line, StageQcMatrix, fields)) return false;
                if (fields.empty()) continue;
                MpsQuadTerm t;
                if (!quadTerm(line, fields, StageQcMatrix, "QCMATRIX", t)) return false;
                block.terms.push_back(std::move(t));
            }
            m_.qcBlocks.push_back(std::move(block));
            if (j >= lines_.size()) break;
            const std::vector<std::string_view> next = splitFields(lines_[j]);
            if (next.empty() || next[0] != "QCMATRIX") break;
            i = j;
        }
        return true;
    }
};

} // namespace

int parseMpsText(const std::string &text, MpsModel &model)
{
    model = MpsModel();
    std::vector<std::string> lines;
    if (splitLines(text, lines, model)) {
        Parser parser(lines, model);
        parser.run();
    }
    return model.failStage == StageNone ? 0 : kStatusBadFile;
}

int parseMpsFile(const char *filename, MpsModel &model)
{
    model = MpsModel();
    const std::string shownName = filename != nullptr ? filename : "(null)";
    FILE *file = filename != nullptr ? fopen(filename, "rb") : nullptr;
    if (file == nullptr) {
        model.failStage = StageOpen;
        model.failMessage = format("ERROR: file %s not found.\n", shownName);
        return kStatusBadFile;
    }
    /* Read in blocks; stop early once a line is over the limit, so a huge
     * file without newlines is never held in memory as one line. */
    std::string text;
    size_t lineLength = 0;
    bool tooLong = false;
    char block[65536];
    size_t got;
    while (!tooLong && (got = fread(block, 1, sizeof block, file)) > 0) {
        for (size_t k = 0; k < got; ++k) {
            lineLength = block[k] == '\n' ? 0 : lineLength + 1;
            if (lineLength > kMaxLineLength) {
                text.append(block, k + 1);
                tooLong = true;
                break;
            }
        }
        if (!tooLong) text.append(block, got);
    }
    const bool readError = ferror(file) != 0;
    fclose(file);
    if (readError && !tooLong) {
        model.failStage = StageOpen;
        model.failMessage = format("ERROR: file %s could not be read.\n", shownName);
        return kStatusBadFile;
    }
    const int rc = parseMpsText(text, model);
    return rc;
}

} // namespace zvmps

/* ---- Loading the parsed model ---------------------------------------------- */

namespace zvmps {
namespace {

constexpr double kInf = DBL_MAX;

/* Applies one bound line to variable j (j may be -1: the setter refuses). */
int applyBound(ZLV_context *ctx, const MpsBound &b, int j)
{
    int rc = 0;
    switch (b.kind) {
    case BoundUP: rc = ZV_set_var_upbnd(ctx, j, b.value); break;
    case BoundLO: rc = ZV_set_var_lobnd(ctx, j, b.value); break;
    case BoundMI:
        rc = ZV_set_var_lobnd(ctx, j, -kInf);
        if (rc == 0) rc = ZV_set_var_upbnd(ctx, j, 0.0);
        break;
    case BoundPL: rc = ZV_set_var_upbnd(ctx, j, kInf); break;
    case BoundFX: rc = ZV_set_var_fxbnd(ctx, j, b.value); break;
    case BoundFR:
        rc = ZV_set_var_upbnd(ctx, j, kInf);
        if (rc == 0) rc = ZV_set_var_lobnd(ctx, j, -kInf);
        break;
    case BoundBV:
        rc = ZV_set_var_type(ctx, j, 1);
        if (rc == 0) rc = ZV_set_var_lobnd(ctx, j, 0.0);
        if (rc == 0) rc = ZV_set_var_upbnd(ctx, j, 1.0);
        break;
    case BoundLI:
        rc = ZV_set_var_type(ctx, j, 1);
        if (rc == 0) rc = ZV_set_var_lobnd(ctx, j, b.value);
        if (rc == 0) rc = ZV_set_var_upbnd(ctx, j, kInf);
        break;
    case BoundUI:
        rc = ZV_set_var_type(ctx, j, 1);
        if (rc == 0) rc = ZV_set_var_upbnd(ctx, j, b.value);
        break;
    default: break;
    }
    return rc;
}

/* A quadratic term naming an undeclared column is passed with the first
 * index -1, which the builder refuses (a negative second index would turn
 * the term into a linear one). */
void quadArrays(const std::vector<MpsQuadTerm> &terms, bool halveSquares, std::vector<int> &v1,
                std::vector<int> &v2, std::vector<double> &coefs)
{
    v1.clear();
    v2.clear();
    coefs.clear();
    for (const MpsQuadTerm &t : terms) {
        const bool known = t.column1 >= 0 && t.column2 >= 0;
        v1.push_back(known ? t.column1 : -1);
        v2.push_back(known ? t.column2 : 0);
        coefs.push_back(halveSquares && known && t.column1 == t.column2 ? t.value / 2.0 : t.value);
    }
}

void reportUnknownColumns(ZLV_context *ctx, const std::vector<MpsQuadTerm> &terms, const char *section)
{
    for (const MpsQuadTerm &t : terms) {
        if (t.column1 < 0 || t.column2 < 0) {
            printMessage(ctx, "ERROR: column %s in the %s section of the MPS file is not defined.\n",
                         t.unknownName.c_str(), section);
            return;
        }
    }
}

} // namespace

int loadMpsModel(ZLV_context *ctx, const MpsModel &m)
{
    /* Stops at the step where the parse failed, after every call before it. */
    auto failedAt = [&](int stage) {
        if (m.failStage != stage) return false;
        printMessage(ctx, "%s", m.failMessage.c_str());
        return true;
    };
    if (failedAt(StageOpen) || failedAt(StageHeaders)) return kStatusBadFile;

    /* Objective sense. */
    if (failedAt(StageObjSense)) return kStatusBadFile;
    if (m.hasObjSense && m.maximize && ZV_set_obj_goal(ctx, 1) != 0)
        printMessage(ctx, "WARNING: fail to load objective sense. Set as MINIMIZE\n");

    /* Constraints, then variables (more than the API can number is a file
     * no model can come from). */
    if (failedAt(StageRows)) return kStatusBadFile;
    if (m.rowNames.size() > static_cast<size_t>(INT_MAX) || m.colNames.size() > static_cast<size_t>(INT_MAX))
        return kStatusBuildFailed;
    const int numCons = static_cast<int>(m.rowNames.size());
    if (ZV_add_cons(ctx, numCons, nullptr) != 0) return kStatusBuildFailed;
    if (failedAt(StageColumns)) return kStatusBadFile;
    const int numVars = static_cast<int>(m.colNames.size());
    if (ZV_add_vars(ctx, numVars, nullptr) != 0) return kStatusBuildFailed;

    /* Right-hand sides: the objective row's values become the constant. */
    if (failedAt(StageRhs)) return kStatusBadFile;
    for (double v : m.objRhs) {
        if (ZV_add_obj_constant(ctx, -v) != 0) return kStatusBuildFailed;
    }
    for (int i = 0; i < numCons; i++) {
        const double b = m.rhs[i];
        int rc = 0;
        switch (m.rowTypes[i]) {
        case RowE: rc = ZV_set_con_eqbnd(ctx, i, b); break;
        case RowL: rc = ZV_set_con_upbnd(ctx, i, b); break;
        case RowG: rc = ZV_set_con_lobnd(ctx, i, b); break;
        default:
            rc = ZV_set_con_lobnd(ctx, i, -kInf);
            if (rc == 0) rc = ZV_set_con_upbnd(ctx, i, kInf);
            break;
        }
        if (rc != 0) return kStatusBuildFailed;
    }

    /* Integer blocks and the coefficients. */
    for (int j = 0; j < numVars; j++) {
        if (!m.colInteger[j]) continue;
        if (ZV_set_var_type(ctx, j, 1) != 0 || ZV_set_var_lobnd(ctx, j, 0.0) != 0) return kStatusBuildFailed;
    }
    if (!m.conVals.empty() &&
        ZV_add_con_linear_struct(ctx, static_cast<int64_t>(m.conVals.size()), m.conRows.data(),
                                 m.conCols.data(), m.conVals.data()) != 0)
        return kStatusBuildFailed;
    if (m.objVals.size() > static_cast<size_t>(INT_MAX)) return kStatusBuildFailed;
    if (!m.objVals.empty() &&
        ZV_add_obj_linear_struct(ctx, static_cast<int>(m.objVals.size()), m.objCols.data(), m.objVals.data()) != 0)
        return kStatusBuildFailed;

    /* Names. */
    for (int j = 0; j < numVars; j++) {
        if (ZV_set_var_name(ctx, j, m.colNames[j].c_str()) != 0) return kStatusBuildFailed;
    }
    for (int i = 0; i < numCons; i++) {
        if (ZV_set_con_name(ctx, i, m.rowNames[i].c_str()) != 0) return kStatusBuildFailed;
    }

    /* Bounds: every lower bound starts at 0. */
    if (numVars > 0) {
        const std::vector<double> zeros(static_cast<size_t>(numVars), 0.0);
        if (ZV_set_var_lobnds_all(ctx, zeros.data()) != 0) return kStatusBuildFailed;
    }
    for (size_t k = 0; k < m.bounds.size(); k++) {
        const MpsBound &b = m.bounds[k];
        if (b.column < 0) {
            /* Only the failing entry names an unknown column. */
            applyBound(ctx, b, -1);
            break;
        }
        if (applyBound(ctx, b, b.column) != 0) return kStatusBuildFailed;
    }
    if (failedAt(StageBounds)) return kStatusBadFile;

    /* Ranges widen the row from its right-hand side. */
    for (const MpsRange &r : m.ranges) {
        const double b = m.rhs[r.row];
        const double R = r.value;
        int rc = 0;
        switch (m.rowTypes[r.row]) {
        case RowE: rc = R > 0 ? ZV_set_con_upbnd(ctx, r.row, b + R) : ZV_set_con_lobnd(ctx, r.row, b + R); break;
        case RowL: rc = ZV_set_con_lobnd(ctx, r.row, b - std::fabs(R)); break;
        case RowG: rc = ZV_set_con_upbnd(ctx, r.row, b + std::fabs(R)); break;
        default: break;
        }
        if (rc != 0) return kStatusBuildFailed;
    }
    if (failedAt(StageRanges)) return kStatusBadFile;

    /* Quadratic objective: a squared term's value is twice its coefficient. */
    std::vector<int> v1, v2;
    std::vector<double> coefs;
    if (!m.quadObj.empty()) {
        reportUnknownColumns(ctx, m.quadObj, "QUADOBJ");
        quadArrays(m.quadObj, true, v1, v2, coefs);
        if (ZV_add_obj_quadratic_struct(ctx, static_cast<int64_t>(coefs.size()), v1.data(), v2.data(),
                                        coefs.data()) != 0)
            return kStatusBuildFailed;
    }
    if (failedAt(StageQuadObj)) return kStatusBadFile;

    /* Quadratic constraints: each line is a term with its coefficient as given. */
    for (const MpsQcBlock &block : m.qcBlocks) {
        if (block.terms.empty()) continue;
        reportUnknownColumns(ctx, block.terms, "QCMATRIX");
        quadArrays(block.terms, false, v1, v2, coefs);
        if (ZV_add_con_quadratic_struct_one(ctx, static_cast<int64_t>(coefs.size()), block.row, v1.data(),
                                            v2.data(), coefs.data()) != 0)
            return kStatusBuildFailed;
    }
    if (failedAt(StageQcMatrix)) return kStatusBadFile;
    return 0;
}

} // namespace zvmps

int ZV_load_mps_file(ZLV_context *ctx, const char *filename)
{
    if (checkContext(ctx, 0, "ZV_load_mps_file")) return ZLV_RC_BAD_CONTEXT;
    /* No lock here: every model-building call below takes it itself. The
     * guard turns a failed allocation of the reader's own work into -503. */
    return zlvGuard(ctx, [&] {
        if (ctx->app_n > 0 || ctx->app_m > 0) {
            printMessage(ctx, "ERROR: Problem zc should be empty\n");
            return zvmps::kStatusNotEmpty;
        }
        zvmps::MpsModel model;
        zvmps::parseMpsFile(filename, model);
        return zvmps::loadMpsModel(ctx, model);
    });
}
