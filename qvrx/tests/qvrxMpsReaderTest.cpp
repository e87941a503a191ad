/* The MPS reader against CoinUtils' CoinMpsIO on every sample model: the
 * same rows, columns, names, bounds, types, right-hand sides and ranges,
 * except where the two conventions for integer columns differ. Also sets
 * whose members have no weight, and cones, which this library refuses;
 * hand-written files in both layouts, read, written and read back field by
 * field; files whose lines cross the reader's blocks or exceed them; the
 * errors, each at the first line at fault; and the longest name as names
 * are read, changed and deleted. Files go to a fresh temporary folder. */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <CoinMpsIO.hpp>

#include "qvrxSnapshot.h"

namespace {

/* A bound as both readers mean it: beyond either infinity is infinite. */
double bound(double v)
{
    return v >= QVRX_INFINITY ? INFINITY : v <= -QVRX_INFINITY ? -INFINITY : v;
}

bool same(double a, double b)
{
    a = bound(a);
    b = bound(b);
    if (a == b) return true;
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
}

/* The differences between our reading and CoinMpsIO's, one line each; an
 * integer column that CoinMpsIO reads as [0, 1] and we as [0, inf) counts
 * in markerColumns instead. */
struct Comparison {
    std::vector<std::string> differences;
    int markerColumns = 0;
    void differ(const std::string &what) { differences.push_back(what); }
};

Comparison compare(const Snapshot &ours, const CoinMpsIO &io)
{
    Comparison c;
    const int m = io.getNumRows(), n = io.getNumCols();
    if (ours.rows != m || ours.cols != n) {
        c.differ("size " + std::to_string(ours.rows) + "x" + std::to_string(ours.cols) + " vs " + std::to_string(m) +
                 "x" + std::to_string(n));
        return c;
    }
    for (int i = 0; i < m; ++i) {
        const std::string name = io.rowName(i);
        if (ours.rowNames[i] != name) c.differ("row " + std::to_string(i) + " name " + ours.rowNames[i]);
        const char sense = io.getRowSense()[i];
        if (ours.rowTypes[i] != sense) c.differ("row " + name + " type " + ours.rowTypes[i] + " vs " + sense);
        if (sense != 'N' && !same(ours.rhs[i], io.getRightHandSide()[i])) c.differ("row " + name + " rhs");
        if (sense == 'R' && !same(ours.rng[i], io.getRowRange()[i])) c.differ("row " + name + " range");
    }
    for (int j = 0; j < n; ++j) {
        const std::string name = io.columnName(j);
        if (ours.colNames[j] != name) c.differ("column " + std::to_string(j) + " name " + ours.colNames[j]);
        const bool integer = ours.colTypes[j] == 'I' || ours.colTypes[j] == 'B';
        const int theirs = io.isIntegerOrSemiContinuous(j);
        if (integer != (theirs == 1) || (ours.colTypes[j] == 'S') != (theirs == 2))
            c.differ("column " + name + " type " + ours.colTypes[j]);
        if (!same(ours.obj[j], io.getObjCoefficients()[j])) c.differ("column " + name + " objective");
        const double lo = io.getColLower()[j], up = io.getColUpper()[j];
        if (!same(ours.lb[j], lo)) c.differ("column " + name + " lower bound");
        if (!same(ours.ub[j], up)) {
            if (integer && lo == 0.0 && up == 1.0 && bound(ours.ub[j]) == INFINITY) ++c.markerColumns;
            else c.differ("column " + name + " upper bound");
        }
    }
    return c;
}

TEST_F(QvrxProblem, MpsSamplesReadAsCoinMpsIoReadsThemButForTheIntegerConvention)
{
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(kSamples))
        if (entry.path().extension() == ".mps") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    /* Integer columns between MARKER lines without a bound line: [0, inf)
     * here, as in the solver library's reader; CoinMpsIO (so clp and cbc)
     * reads [0, 1]. These are the samples where that changes the model. */
    const std::set<std::string> markerFiles = {"exmip1.5.mps", "exmip1.mps", "nw460.mps", "pack1.mps",
                                               "scOneInt.mps"};
    /* Cones are refused here; CoinMpsIO's readMps skips the section. */
    const std::set<std::string> coneFiles = {"conic.mps", "spec_sections.mps"};
    std::set<std::string> sawMarkers, sawCones;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string path = kSamples + file;
        CoinMpsIO io;
        io.messageHandler()->setLogLevel(0);
        ASSERT_EQ(io.readMps(path.c_str(), ""), 0);
        if (QVRXreadprob(prob, path.c_str(), "") != 0) {
            EXPECT_NE(error().find("cones are not supported by this library"), std::string::npos) << error();
            sawCones.insert(file);
            continue;
        }
        const Comparison c = compare(snapshot(prob), io);
        std::ostringstream all;
        for (const std::string &d : c.differences) all << d << "\n";
        EXPECT_TRUE(c.differences.empty()) << all.str();
        if (c.markerColumns > 0) sawMarkers.insert(file);
    }
    EXPECT_EQ(sawMarkers, markerFiles);
    EXPECT_EQ(sawCones, coneFiles);
}

TEST_F(QvrxProblem, SetMembersWithoutAWeightTakeTheirPosition)
{
    /* The members of set1 have no weights: 0, 1, 2 by position, as
     * CoinMpsIO reads them; set2 keeps its own. */
    const std::string file = std::string(QVRX_TEST_DATA) + "/mps-sos-member-without-weight.mps";
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
    int nentities = -1, nsets = -1;
    char types[2];
    int64_t start[3];
    int cols[5];
    double refs[5];
    ASSERT_EQ(QVRXgetmipentities64(prob, &nentities, &nsets, nullptr, nullptr, nullptr, types, start, cols, refs), 0)
        << error();
    ASSERT_EQ(nsets, 2);
    ASSERT_EQ(start[2], 5);
    EXPECT_EQ(std::string(types, 2), "12");
    EXPECT_EQ(std::vector<int>(cols, cols + 5), (std::vector<int>{0, 1, 2, 2, 3}));
    EXPECT_EQ(std::vector<double>(refs, refs + 5), (std::vector<double>{0, 1, 2, 20, 40}));
    EXPECT_EQ(names(QVRX_NAMES_SETS, 0, 1), (std::vector<std::string>{"set1", "set2"}));
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    int theirSets = 0;
    CoinSet **sets = nullptr;
    ASSERT_EQ(io.readMps(file.c_str(), "", theirSets, sets), 0);
    std::vector<double> theirs;
    for (int k = 0; k < theirSets; ++k) {
        theirs.insert(theirs.end(), sets[k]->weights(), sets[k]->weights() + sets[k]->numberEntries());
        delete sets[k];
    }
    delete[] sets;
    EXPECT_EQ(theirs, std::vector<double>(refs, refs + 5));

    /* A set that weighs some members only gives no order (CoinMpsIO would
     * weigh the others 0): refused. */
    char dir[] = "/tmp/qvrxsosXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string mixed = std::string(dir) + "/mixed.mps";
    std::ofstream(mixed) << "NAME mixed\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\nSOS\n S1 SOS s 1\n x\n y 2\nENDATA\n";
    EXPECT_NE(QVRXreadprob(prob, mixed.c_str(), ""), 0);
    EXPECT_NE(error().find("line 10: set s gives weights to some of its members only"), std::string::npos) << error();
    std::filesystem::remove_all(dir);
}

/* Everything a read gives, the matrix included, to compare field by
 * field. */
struct Model {
    Snapshot s;
    std::vector<int64_t> start;
    std::vector<int> rowind;
    std::vector<double> val;
    double sense = 0;
    std::vector<double> limit; /* per column: the threshold of an S or R column, else 0 */
};

Model model(QVRXprob prob)
{
    Model m;
    m.s = snapshot(prob);
    const int n = static_cast<int>(m.s.cols);
    m.start.resize(static_cast<size_t>(n) + 1);
    m.rowind.resize(static_cast<size_t>(m.s.nz));
    m.val.resize(static_cast<size_t>(m.s.nz));
    int64_t nz = 0;
    if (n > 0) {
        EXPECT_EQ(QVRXgetcols64(prob, m.start.data(), m.rowind.data(), m.val.data(), m.s.nz, &nz, 0, n - 1), 0);
    }
    EXPECT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_OBJSENSE, &m.sense), 0);
    int nent = 0, nsets = 0;
    std::vector<char> types(static_cast<size_t>(n) + 1);
    std::vector<int> cols(static_cast<size_t>(n) + 1);
    std::vector<double> limits(static_cast<size_t>(n) + 1);
    EXPECT_EQ(QVRXgetmipentities64(prob, &nent, &nsets, types.data(), cols.data(), limits.data(), nullptr, nullptr,
                                   nullptr, nullptr),
              0);
    m.limit.assign(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < nent; ++k)
        if (types[k] == 'S' || types[k] == 'R') m.limit[static_cast<size_t>(cols[k])] = limits[k];
    return m;
}

/* Exact: the writer prints every number exactly. */
void expectSameModel(const Model &a, const Model &b)
{
    EXPECT_EQ(a.s.rows, b.s.rows);
    EXPECT_EQ(a.s.cols, b.s.cols);
    EXPECT_EQ(a.s.rowNames, b.s.rowNames);
    EXPECT_EQ(a.s.colNames, b.s.colNames);
    EXPECT_EQ(a.s.rowTypes, b.s.rowTypes);
    EXPECT_EQ(a.s.colTypes, b.s.colTypes);
    EXPECT_EQ(a.s.rhs, b.s.rhs);
    EXPECT_EQ(a.s.rng, b.s.rng);
    EXPECT_EQ(a.s.obj, b.s.obj);
    EXPECT_EQ(a.s.lb, b.s.lb);
    EXPECT_EQ(a.s.ub, b.s.ub);
    EXPECT_EQ(a.s.objConstant, b.s.objConstant);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.rowind, b.rowind);
    EXPECT_EQ(a.val, b.val);
    EXPECT_EQ(a.sense, b.sense);
    EXPECT_EQ(a.limit, b.limit);
}

/* CoinMpsIO's matrix against ours, column by column in the order of the
 * rows. */
void expectCoinMatrix(const Model &ours, const CoinMpsIO &io)
{
    const CoinPackedMatrix &a = *io.getMatrixByCol();
    ASSERT_EQ(a.getMajorDim(), ours.s.cols);
    for (int j = 0; j < a.getMajorDim(); ++j) {
        std::vector<std::pair<int, double>> theirs, mine;
        for (CoinBigIndex e = a.getVectorStarts()[j]; e < a.getVectorStarts()[j] + a.getVectorLengths()[j]; ++e)
            theirs.emplace_back(a.getIndices()[e], a.getElements()[e]);
        for (int64_t e = ours.start[static_cast<size_t>(j)]; e < ours.start[static_cast<size_t>(j) + 1]; ++e)
            mine.emplace_back(ours.rowind[static_cast<size_t>(e)], ours.val[static_cast<size_t>(e)]);
        std::sort(theirs.begin(), theirs.end());
        ASSERT_EQ(mine, theirs) << "column " << j;
    }
}

class QvrxMpsFiles : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        char pattern[] = "/tmp/qvrxmpsXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        QvrxProblem::TearDown();
    }
    std::string write(const char *name, const std::string &text) const
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string dir;
};

const double kInf = QVRX_INFINITY;

TEST_F(QvrxMpsFiles, HandWrittenFilesReadAsMeantAndComeBackFieldByField)
{
    struct Case {
        const char *label;
        std::string text;
        bool coin; /* CoinMpsIO reads the same model from it */
        const char *name, *rowTypes, *colTypes;
        std::vector<double> rhs, rng, obj, lb, ub, limit;
        double objConstant, sense;
        std::vector<int64_t> start;
        std::vector<int> rowind;
        std::vector<double> val;
    } cases[] = {
        /* The fixed layout: an integer section, a range on every row type
         * (a negative one on an E row), a negative right-hand side of the
         * objective (the constant 2.5) and every bound type; X10's negative
         * upper bound without a lower one makes its lower bound minus
         * infinity. */
        {"fixed",
         "NAME          FIXED\n"
         "ROWS\n"
         " N  COST\n"
         " L  LIM1\n"
         " G  LIM2\n"
         " E  MYEQN\n"
         " E  MYEQN2\n"
         "COLUMNS\n"
         "    X1        COST         1.0   LIM1         1.0\n"
         "    X1        LIM2         1.0\n"
         "    MARKER                 'MARKER'                 'INTORG'\n"
         "    X2        COST         2.0   LIM1         1.0\n"
         "    X2        MYEQN       -1.0\n"
         "    MARKER                 'MARKER'                 'INTEND'\n"
         "    X3        COST        -1.0   MYEQN2       1.0\n"
         "    X4        LIM2         2.5   MYEQN        1e0\n"
         "    X5        COST         1.5   MYEQN2        -2\n"
         "    X6        LIM1          -1\n"
         "    X7        COST           1\n"
         "    X8        LIM2           1\n"
         "    X9        LIM1           1\n"
         "    X10       LIM2       0.125\n"
         "RHS\n"
         "    RHS       COST        -2.5   LIM1         4.0\n"
         "    RHS       LIM2         1.0   MYEQN        7.0\n"
         "    RHS       MYEQN2         3\n"
         "RANGES\n"
         "    RNG       LIM1         2.5   LIM2           3\n"
         "    RNG       MYEQN         -2   MYEQN2         4\n"
         "BOUNDS\n"
         " UP BND       X1           4.0\n"
         " UP BND       X2            10\n"
         " LO BND       X3          -1.0\n"
         " UP BND       X3           1.0\n"
         " FX BND       X4           2.5\n"
         " FR BND       X5\n"
         " MI BND       X6\n"
         " UP BND       X6             3\n"
         " PL BND       X7\n"
         " BV BND       X8\n"
         " LI BND       X9            -3\n"
         " UI BND       X9             5\n"
         " UP BND       X10           -2\n"
         "ENDATA\n",
         true, "FIXED", "RRRR", "CICCCCCBIC",
         /* L 4 range 2.5: [1.5, 4]; G 1 range 3: [1, 4]; E 7 range -2:
          * [5, 7]; E 3 range 4: [3, 7]. */
         {4, 4, 7, 7}, {2.5, 3, 2, 4}, {1, 2, -1, 0, 1.5, 0, 1, 0, 0, 0},
         {0, 0, -1, 2.5, -kInf, -kInf, 0, 0, -3, -kInf}, {4, 10, 1, 2.5, kInf, 3, kInf, 1, 5, -2},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.5, 1,
         {0, 2, 4, 5, 7, 8, 9, 9, 10, 11, 12},
         {0, 1, 0, 2, 3, 1, 2, 3, 0, 1, 0, 1},
         {1, 1, 1, -1, 1, 2.5, 1, -2, -1, 1, 1, 0.125}},
        /* The free layout with CR LF line ends and no line end after
         * ENDATA: a maximisation (OBJSENSE and its sense on one line), a
         * name with blanks ending in FREE, long names, tabs, comments and
         * blank lines, a second N row (kept as a free row), a row named
         * twice in one column (summed), a RHS line without a set name,
         * semi-continuous and semi-integer columns with thresholds. */
        {"free",
         "NAME free problem FREE\r\n"
         "* a comment\r\n"
         "OBJSENSE MAXIMIZE\r\n"
         "ROWS\r\n"
         " N obj\r\n"
         "\tL\tcapacity_of_the_first_plant\r\n"
         " G demand\r\n"
         " N spare\r\n"
         "COLUMNS\r\n"
         " a_rather_long_column_name obj 3 capacity_of_the_first_plant 1\r\n"
         " a_rather_long_column_name capacity_of_the_first_plant 2\r\n"
         "\r\n"
         " s obj 1 demand 1\r\n"
         " s spare 3\r\n"
         " t demand 1e-3\r\n"
         "RHS\r\n"
         " capacity_of_the_first_plant 10 demand 2\r\n"
         " obj 4\r\n"
         "BOUNDS\r\n"
         " SC BND s 8\r\n"
         " LO BND s 2\r\n"
         " SI BND t 6\r\n"
         " LO BND t 1\r\n"
         "ENDATA",
         false, "free problem", "LGN", "CSR", {10, 2, 0}, {kInf, kInf, kInf}, {3, 1, 0}, {0, 0, 0},
         {kInf, 8, 6}, {0, 2, 1}, -4, -1, {0, 1, 3, 4}, {0, 1, 2, 1}, {3, 1, 3, 1e-3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = write((std::string(c.label) + ".mps").c_str(), c.text);
        ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
        const Model m = model(prob);
        char name[64] = {};
        ASSERT_EQ(QVRXgetprobname(prob, name), 0);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(m.s.rowTypes, c.rowTypes);
        EXPECT_EQ(m.s.colTypes, c.colTypes);
        EXPECT_EQ(m.s.rhs, c.rhs);
        EXPECT_EQ(m.s.rng, c.rng);
        EXPECT_EQ(m.s.obj, c.obj);
        EXPECT_EQ(m.s.lb, c.lb);
        EXPECT_EQ(m.s.ub, c.ub);
        EXPECT_EQ(m.limit, c.limit);
        EXPECT_EQ(m.s.objConstant, c.objConstant);
        EXPECT_EQ(m.sense, c.sense);
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.rowind, c.rowind);
        EXPECT_EQ(m.val, c.val);
        if (c.coin) {
            CoinMpsIO io;
            io.messageHandler()->setLogLevel(0);
            ASSERT_EQ(io.readMps(file.c_str(), ""), 0);
            const Comparison diff = compare(m.s, io);
            for (const std::string &d : diff.differences) ADD_FAILURE() << d;
            EXPECT_EQ(diff.markerColumns, 0);
            expectCoinMatrix(m, io);
        }
        /* Written (in the free layout) and read back: the same model. */
        const std::string out = dir + "/" + c.label + "-out.mps";
        ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), ""), 0) << error();
        QVRXprob back = nullptr;
        ASSERT_EQ(QVRXcreateprob(&back), 0);
        ASSERT_EQ(QVRXreadprob(back, out.c_str(), ""), 0);
        expectSameModel(m, model(back));
        QVRXdestroyprob(back);
    }
}

TEST_F(QvrxMpsFiles, ErrorsNameTheFirstLineAtFault)
{
    const std::string head = "NAME e\nROWS\n N obj\n L r1\nCOLUMNS\n x r1 1\n";
    struct Case {
        std::string text, message;
    } cases[] = {
        {"NAME e\nROWS\n N obj\n L r1\n G r1\nCOLUMNS\n x r1 1\nENDATA\n", "line 5: row r1 given twice"},
        /* The repeated row comes before a line that is wrong by itself. */
        {"NAME e\nROWS\n N obj\n L r1\n L r1\n Q r2\nENDATA\n", "line 5: row r1 given twice"},
        {"NAME e\nROWS\n L r1\n N r1\nENDATA\n", "line 4: row r1 given twice"},
        {"NAME e\nROWS\n N obj\n L obj\nENDATA\n", "line 4: row obj given twice"},
        {head + " y r1 1\n x obj 1\nRHS\n rhs r1 zz\nENDATA\n", "line 8: the entries of column x are not together"},
        {head + " x r2 1\nENDATA\n", "line 7: unknown row r2"},
        {head + " y r1 1.2.3\nENDATA\n", "line 7: not a number: 1.2.3"},
        {head + " y r1\nENDATA\n", "line 7: a column line needs a name and one or two entries"},
        {head + " MARKER 'MARKER' 'INTBEG'\nENDATA\n", "line 7: unknown marker 'INTBEG'"},
        {head + "RANGES\n rng obj 1\nENDATA\n", "line 8: a range of the objective row"},
        {head + "BOUNDS\n XX BND x 1\nENDATA\n", "line 8: unknown bound type XX"},
        {head + "BOUNDS\n UP BND z 1\nENDATA\n", "line 8: unknown column z"},
        {head + "BOUNDS\n UP BND x one\nENDATA\n", "line 8: a bound without its value"},
        {head + "ENDATA\nBOUNDS\n", "line 8: a section after ENDATA"},
        {head + "CSECTION k 0 QUAD\n x\nENDATA\n", "line 7: a CSECTION: cones are not supported by this library"},
        {"NAME e\nROWZ\n", "line 2: unknown section ROWZ"},
        {"NAME e\n x y\n", "line 2: a line outside any section"},
        {"NAME e\nOBJSENSE\n    UP\nENDATA\n", "line 3: unknown objective sense UP"},
        {"NAME e\r\nROWS\r\n N obj\r\n L\r\nENDATA\r\n", "line 4: a row needs a type and a name"},
        {"NAME e\nROWS\n N obj\nCOLUMNS\n x obj abc", "line 5: not a number: abc"},
        {head, "no ENDATA"},
    };
    loadBase();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = write("bad.mps", c.text);
        EXPECT_EQ(QVRXreadprob(prob, file.c_str(), ""), QVRX_ERR_FILE);
        const std::string e = error();
        EXPECT_NE(e.find("bad.mps\": " + c.message), std::string::npos) << e;
        /* A failed read leaves the problem as it was. */
        EXPECT_EQ(attr(QVRX_IATTR_COLS), 4);
        EXPECT_EQ(names(QVRX_NAMES_COLUMNS, 0, 0), std::vector<std::string>{"x0"});
    }
}

TEST_F(QvrxMpsFiles, LinesAcrossAndBeyondTheReadBlockReadWhole)
{
    /* Some 3 MB of lines in the fixed layout, so that lines cross the ends
     * of the megabyte blocks the reader takes, read as CoinMpsIO reads
     * them: column j has the objective j % 7 - 3 and 1 + j / 1000 in row
     * j % 50. */
    std::string text = "NAME big\nROWS\n N obj\n";
    char line[128];
    for (int i = 0; i < 50; ++i) {
        snprintf(line, sizeof line, " L  R%05d\n", i);
        text += line;
    }
    text += "COLUMNS\n";
    const int n = 50000;
    for (int j = 0; j < n; ++j) {
        snprintf(line, sizeof line, "    C%07d  obj       %12d   R%05d    %12d\n", j, j % 7 - 3, j % 50, 1 + j / 1000);
        text += line;
    }
    text += "RHS\n";
    for (int i = 0; i < 50; ++i) {
        snprintf(line, sizeof line, "    RHS       R%05d    %12d.5\n", i, i);
        text += line;
    }
    text += "ENDATA\n";
    ASSERT_GT(text.size(), size_t(5) << 19);
    const std::string file = write("big.mps", text);
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
    const Model m = model(prob);
    ASSERT_EQ(m.s.cols, n);
    ASSERT_EQ(m.s.nz, n);
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    ASSERT_EQ(io.readMps(file.c_str(), ""), 0);
    const Comparison diff = compare(m.s, io);
    EXPECT_TRUE(diff.differences.empty()) << diff.differences.size() << " differences, first: " << diff.differences[0];
    expectCoinMatrix(m, io);
    EXPECT_EQ(m.s.obj[n - 1], (n - 1) % 7 - 3);
    EXPECT_EQ(m.val[n - 1], 1 + (n - 1) / 1000);
    EXPECT_EQ(m.s.rhs[49], 49.5);

    /* A line longer than a block (a name of 2.5 MB) and the lines after it. */
    const std::string longName(5 << 19, 'w');
    const std::string file2 = write("long.mps", "NAME long\nROWS\n N obj\n E r\nCOLUMNS\n " + longName +
                                                    " obj 2 r 1\n y r 1\nRHS\n rhs r 3\nENDATA\n");
    ASSERT_EQ(QVRXreadprob(prob, file2.c_str(), ""), 0) << error();
    const Model l = model(prob);
    EXPECT_EQ(l.s.colNames, (std::vector<std::string>{longName, "y"}));
    EXPECT_EQ(l.s.obj, (std::vector<double>{2, 0}));
    EXPECT_EQ(l.s.rhs, std::vector<double>{3});
    EXPECT_EQ(l.val, (std::vector<double>{1, 1}));
}

TEST_F(QvrxMpsFiles, LongestNameFollowsReadsRenamesAndDeletions)
{
    /* QVRX_IATTR_NAMELENGTH: the longest name in units of 8, default
     * names (here R1, C1, ..., two characters) included. */
    const std::string file = write("names.mps", "NAME n\nROWS\n N obj\n L r\nCOLUMNS\n x r 1\n "
                                                "a_name_of_twenty_chr r 1\n z r 1\nENDATA\n");
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 3);
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, "y", 1, 1), 0);
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 1);
    const std::string thirty(30, 't');
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, thirty.c_str(), 2, 2), 0);
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 4);
    const int last[] = {2};
    ASSERT_EQ(QVRXdelcols(prob, 1, last), 0);
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 1);
    /* A read replaces the names, and their longest. */
    const std::string file2 = write("names2.mps", "NAME n\nROWS\n N obj\n L a_13_char_row\nENDATA\n");
    ASSERT_EQ(QVRXreadprob(prob, file2.c_str(), ""), 0) << error();
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 2);
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 3);
}

} // namespace
