/* mpsReaderTest.cpp -- the MPS reader: its input pieces, the model a file
 * gives, statuses and messages, running out of memory, and a cross-check
 * against CoinUtils' reader. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/zvMPSreader.h"
#include "context/zlvMemory.h"
#include "mpsTestSupport.h"
#include "testSupport.h"

using namespace zvmps;

namespace {

constexpr double kInf = DBL_MAX;

std::string fixture(const std::string &name)
{
    const char *src = getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/mps/" + name;
    /* Run by hand: find the fixtures beside this source file. */
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mps/" + name;
}

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/* Hands `text` through a named pipe to read(path), which opens the pipe and
 * is done with it when it returns. The writer can never be left blocked: a
 * reader that stops early makes its writes fail instead of raising SIGPIPE,
 * and a reader that never opened the pipe is stood in for. */
template <class Read>
void throughPipe(const std::string &fifo, const std::string &text, Read &&read)
{
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] { writeText(fifo, text); });
    read(fifo);
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    writer.join();
    signal(SIGPIPE, previous);
}

/* Loads text through a file into a fresh instance; returns the status. */
int loadText(MpsTestInstance &inst, const std::string &text)
{
    TempDir dir;
    const std::string path = dir.file("model.mps");
    writeText(path, text);
    return ZV_load_mps_file(inst.ctx, path.c_str());
}

/* A model that uses every section. */
const char *const kEverySection =
    "NAME          EVERY\n"
    "ROWS\n N  OBJ\n L  LIM\n G  MIN\n E  EQ\n N  FREE\n"
    "COLUMNS\n    X  OBJ 1  LIM 2\n    X  EQ 1\n    M  'MARKER'  'INTORG'\n    Y  LIM 1  MIN 3\n"
    "    M  'MARKER'  'INTEND'\n    Z  OBJ -1  FREE 1\n"
    "RHS\n    RHS  LIM 4  OBJ 1\n    RHS  MIN 2  EQ 5\n"
    "RANGES\n    RNG  LIM 2  EQ -1\n"
    "BOUNDS\n UP BND X 3\n MI BND Z\n LI BND Y -2\n"
    "QUADOBJ\n    X X 2\n    X Y 1\n"
    "QCMATRIX LIM\n    Y Y 1\nQCMATRIX MIN\n    X Z 0.5\n"
    "OBJSENSE\n    MAX\nENDATA\n";

} // namespace

/* ---- Input pieces ------------------------------------------------------------ */

/* Every field the C library's strtod reads in full gives strtod's value, bit
 * for bit; every other field is refused. strtod itself is the reference. */
TEST(MpsInput, NumbersReadAsStrtodReadsThem)
{
    std::vector<std::string> fields = {
        "0", "-0", "1", "-1", "+7", "4.5", ".5", "5.", "-.5", "1e3", "1E+2", "2.5e-3", "1e", "1e+", "-", ".",
        "1.5x", "1d3", "abc", "nan", "-nan", "NaN", "nan(12)", "inf", "-inf", "Infinity", "infinity",
        "0x1p3", "-0x1.8p1", "0X10", "1e999", "-1e999", "1e-999", "4.9e-324", "2.2250738585072011e-308",
        "1.7976931348623157e308", "1.7976931348623159e308", "0.1", "3.14159265358979323846264338327950288",
        "9007199254740993", "123456789012345678901234567890", "0.30000000000000004441", "1_0", "1,5",
        "00012", "-000.000e+000", "1e0000000000000000000005"};
    /* Random decimals around the hard cases: long mantissas, halfway points. */
    std::mt19937_64 rng(7);
    for (int k = 0; k < 20000; k++) {
        std::ostringstream s;
        if (rng() % 4 == 0) s << '-';
        const int digits = 1 + static_cast<int>(rng() % 25);
        for (int d = 0; d < digits; d++) {
            if (d == static_cast<int>(rng() % (digits + 1))) s << '.';
            s << static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) s << 'e' << static_cast<int>(rng() % 640) - 330;
        fields.push_back(s.str());
    }
    for (const std::string &f : fields) {
        char *end = nullptr;
        const double want = strtod(f.c_str(), &end);
        const bool whole = !f.empty() && end == f.c_str() + f.size();
        double got = 12345.0;
        EXPECT_EQ(parseNumber(f, got), whole) << f;
        if (!whole) continue;
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << f;
        } else {
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << f << ": " << std::hexfloat << got << " != " << want;
        }
    }
}

TEST(MpsInput, FieldsAndLines)
{
    MpsFields f;
    splitFields(" \tX\rOBJ  1.5\v\f\n", f);
    ASSERT_EQ(f.count, 3);
    EXPECT_EQ(f[0], "X");
    EXPECT_EQ(f[1], "OBJ");
    EXPECT_EQ(f[2], "1.5");
    EXPECT_FALSE(f.tooLong);
    /* A NUL byte separates; only the first fields are kept, all are counted. */
    splitFields(std::string_view("A\0B C D E F G H", 15), f);
    EXPECT_EQ(f.count, 8);
    EXPECT_EQ(f[1], "B");
    splitFields(" " + std::string(127, 'x') + " 1", f);
    EXPECT_FALSE(f.tooLong);
    splitFields(" A 1 " + std::string(128, 'x'), f);
    EXPECT_TRUE(f.tooLong);

    EXPECT_EQ(shownLine("  X 1 \t\r"), "  X 1");
    for (std::string_view skipped : {std::string_view(""), std::string_view("* note"), std::string_view("#"),
                                     std::string_view(" \t\r"), std::string_view("\0 \r", 3)})
        EXPECT_TRUE(isSkippedLine(skipped)) << skipped;
    EXPECT_FALSE(isSkippedLine(" X"));
    EXPECT_FALSE(isSkippedLine("\tX"));
}

/* Lines read through the buffer, across its refills and from a seek, put
 * back together, are the text; a line longer than the buffer comes back in
 * pieces without a byte lost. A pipe is held whole, up to the first line
 * over the limit. */
TEST(MpsInput, FileLinesAcrossBufferRefillsAndSeeks)
{
    std::mt19937 rng(3);
    std::string text;
    std::vector<std::string> lines;
    std::vector<uint64_t> starts;
    while (text.size() < (size_t(3) << 19)) {
        std::string line(rng() % 512, 'a');
        for (char &c : line) c = static_cast<char>('a' + rng() % 26);
        starts.push_back(text.size());
        lines.push_back(line);
        text += line + "\n";
    }
    const size_t longAt = text.size();
    const std::string withBig = text + std::string(700000, 'B') + "\nlast";

    MpsTestInstance inst;
    auto readBack = [&](MpsFile &file, uint64_t from, size_t &pieces) {
        std::string joined;
        std::string_view line;
        uint64_t at = from;
        pieces = 0;
        while (file.next(line)) {
            EXPECT_EQ(file.lineStart(), at);
            joined.append(line);
            if (file.nextLineStart() == at + line.size() + 1) joined += '\n';
            else EXPECT_EQ(file.nextLineStart(), at + line.size());
            at = file.nextLineStart();
            pieces++;
        }
        EXPECT_FALSE(file.readError());
        return joined;
    };
    TempDir dir;
    const std::string path = dir.file("lines.txt");
    writeText(path, withBig);
    size_t pieces = 0;
    {
        MpsFile file(inst.ctx);
        ASSERT_TRUE(file.open(path.c_str()));
        EXPECT_EQ(readBack(file, 0, pieces), withBig);
        EXPECT_GT(pieces, lines.size() + 2) << "the big line comes in pieces";
        std::string_view line;
        /* Far seeks read again; near ones stay within the buffer. */
        for (size_t k : {lines.size() - 3, size_t(0), size_t(1), lines.size() / 2, lines.size() / 2 + 3, size_t(2)}) {
            file.seek(starts[k]);
            ASSERT_TRUE(file.next(line));
            EXPECT_EQ(line, lines[k]) << "line " << k;
            EXPECT_EQ(file.nextLineStart(), starts[k] + lines[k].size() + 1);
        }
        file.seek(starts[7]);
        EXPECT_EQ(readBack(file, starts[7], pieces), withBig.substr(starts[7]));
    }
    /* A pipe is held whole, or up to the first line over the limit. */
    const std::string withLong = text + std::string(2000, 'L') + "\nlast";
    for (const std::string *content : {static_cast<const std::string *>(&text), &withLong}) {
        const std::string held = content == &text ? text : withLong.substr(0, longAt + kMaxLineLength + 1);
        throughPipe(dir.file(content == &text ? "a.fifo" : "b.fifo"), *content, [&](const std::string &fifo) {
            MpsFile file(inst.ctx);
            ASSERT_TRUE(file.open(fifo.c_str()));
            EXPECT_EQ(readBack(file, 0, pieces), held);
            file.seek(starts[5]);
            EXPECT_EQ(readBack(file, starts[5], pieces), held.substr(starts[5]));
        });
    }
}

TEST(MpsInput, NameMapFindsTheNewestIndexOfEachName)
{
    MpsTestInstance inst;
    MpsNameMap map(inst.ctx);
    EXPECT_EQ(map.find("X"), -1);
    std::vector<std::string> names;
    for (int k = 0; k < 5000; k++) names.push_back("N" + std::to_string(k * 7919 % 100003));
    names.push_back(std::string(127, 'L'));
    names.push_back("N0");          /* again: from now on index 5001 */
    names.push_back("n0");          /* names are compared exactly */
    for (const std::string &n : names) map.add(n);
    ASSERT_EQ(map.count(), 5003);
    EXPECT_EQ(map.find("N0"), 5001);
    EXPECT_EQ(map.find("n0"), 5002);
    EXPECT_EQ(map.find(std::string(127, 'L')), 5000);
    for (int k = 1; k < 5000; k++) ASSERT_EQ(map.find(names[k]), k) << names[k];
    EXPECT_EQ(map.find("N"), -1);
    EXPECT_EQ(map.find("N00"), -1);
    EXPECT_EQ(map.find(std::string(128, 'L')), -1);
    /* The names come back in index order, NUL-terminated. */
    int64_t seen = 0;
    map.forEach([&](int64_t i, const char *name, size_t len) {
        EXPECT_EQ(i, seen);
        EXPECT_EQ(std::string(name), names[i]);
        EXPECT_EQ(len, names[i].size());
        seen++;
    });
    EXPECT_EQ(seen, 5003);
    map.clear();
    EXPECT_EQ(map.find("N0"), -1);
}

/* ---- The model a file gives ----------------------------------------------------- */

TEST(MpsReader, ObjectiveOnlyFileGivesAnUnconstrainedModel)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "NAME T\nROWS\n N  COST\nCOLUMNS\n    X  COST  2\n    Y  COST  -1.5\nENDATA\n"), 0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    EXPECT_EQ(p.cLo.size(), 0u);
    EXPECT_EQ(p.obj, (std::vector<double>{2.0, -1.5}));
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X", "Y"}));
    /* Every lower bound starts at 0, every upper bound infinite. */
    EXPECT_EQ(p.xLo, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(p.xUp, (std::vector<double>{kInf, kInf}));
    EXPECT_EQ(inst.out.text, "");
}

TEST(MpsReader, RowsRightHandSidesAndObjective)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "OBJSENSE\n    MAX\nROWS\n N  OBJ\n N  FREE\n L  LE\n G  GE\n E  EQ\n Q  ODD\n"
                             "COLUMNS\n    X  OBJ 1  LE 2\n    X  GE 3\n    Y  EQ 4  FREE 5\n    X  ODD 6\n"
                             "RHS\n    RHS  LE 7  OBJ 5\n    RHS  GE -1  EQ 8\n    RHS  NOSUCH 1  ODD 9\n"
                             "BOUNDS\n UP BND X 10\n"),
              0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    EXPECT_EQ(p.maximize, 1);
    /* RHS on the objective row gives the negated constant; an unknown row is ignored. */
    EXPECT_EQ(p.objConstant, -5.0);
    /* The second N row is a free constraint; an unknown type counts as E. */
    EXPECT_EQ(p.conNames, (std::vector<std::string>{"FREE", "LE", "GE", "EQ", "ODD"}));
    EXPECT_EQ(p.cLo, (std::vector<double>{-kInf, -kInf, -1, 8, 9}));
    EXPECT_EQ(p.cUp, (std::vector<double>{kInf, 7, kInf, 8, 9}));
    /* X coming back after Y is a new variable with the same name, and the
     * name means the newest of them from then on. */
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X", "Y", "X"}));
    EXPECT_EQ(p.xUp, (std::vector<double>{kInf, kInf, 10}));
    const std::map<std::pair<int, int>, double> matrix{
        {{1, 0}, 2}, {{2, 0}, 3}, {{3, 1}, 4}, {{0, 1}, 5}, {{4, 2}, 6}};
    EXPECT_EQ(p.matrix, matrix);
    EXPECT_EQ(p.obj, (std::vector<double>{1, 0, 0}));
}

TEST(MpsReader, ObjectiveSense)
{
    const struct {
        const char *text;
        int goal;
    } cases[] = {
        {"OBJSENSE\n    MAX\nROWS\n N OBJ\n", 1},
        {"OBJSENSE\n    MAXIMIZE\n", 1},
        {"OBJSENSE MAX\n", 1},
        {"OBJSENSE MIN\n", 0},
        {"OBJSENSE\n    max\n", 0},          /* compared exactly */
        {"OBJSENSE MIN X\n    MAX\n", 1},    /* not two fields: the next line decides */
        {"OBJSENSE MAX\nOBJSENSE\n MIN\n", 0}, /* the last header counts */
    };
    for (const auto &c : cases) {
        MpsTestInstance inst;
        EXPECT_EQ(loadText(inst, c.text), 0) << c.text << inst.out.text;
        EXPECT_EQ(inst.ctx->objGoal, c.goal) << c.text;
    }
    MpsTestInstance missing;
    EXPECT_EQ(loadText(missing, "ROWS\n N OBJ\nOBJSENSE\n"), 32);
    EXPECT_EQ(missing.out.text, "ERROR: Objective sense missing in MPS file.\n");
}

TEST(MpsReader, RangesWidenRowsFromTheirRightHandSide)
{
    MpsTestInstance neg;
    ASSERT_EQ(ZV_load_mps_file(neg.ctx, fixture("mps-range-row-neg.mps").c_str()), 0) << neg.out.text;
    MpsPicture p = pictureOf(neg.ctx);
    /* E with -2: [1, 3]; L with -2: [1, 3]; G with -2: [3, 5]. */
    EXPECT_EQ(p.cLo, (std::vector<double>{1, 1, 3}));
    EXPECT_EQ(p.cUp, (std::vector<double>{3, 3, 5}));

    MpsTestInstance pos;
    ASSERT_EQ(loadText(pos, "ROWS\n N OBJ\n E EQ\n L LE\n G GE\n N FR\nCOLUMNS\n    X EQ 1 LE 1\n    X GE 1 FR 1\n"
                            "RHS\n    RHS EQ 3 LE 3\n    RHS GE 3\nRANGES\n    RNG EQ 2 LE 2\n    RNG GE 2 FR 4\n"
                            "    RNG FR 1 NOSUCH 9\n"),
              0)
        << pos.out.text;
    p = pictureOf(pos.ctx);
    EXPECT_EQ(p.cLo, (std::vector<double>{3, 1, 3, -kInf}));
    EXPECT_EQ(p.cUp, (std::vector<double>{5, 3, 5, kInf}));
}

TEST(MpsReader, IntegerMarkersAndBoundTypes)
{
    MpsTestInstance inst;
    const std::string text =
        "ROWS\n N OBJ\nCOLUMNS\n    M 'MARKER' 'INTORG'\n    I OBJ 1\n    M 'MARKER' 'INTEND'\n"
        "    UP OBJ 1\n    LO OBJ 1\n    MI OBJ 1\n    PL OBJ 1\n    FX OBJ 1\n    FR OBJ 1\n"
        "    BV OBJ 1\n    LI OBJ 1\n    UI OBJ 1\n    UPPER OBJ 1\n    MIUP OBJ 1\n    NEGUP OBJ 1\n"
        "BOUNDS\n UP BND UP 4\n LO BND LO -2\n MI BND MI\n UP BND PL 3\n PL BND PL\n FX BND FX 2.5\n"
        " FR BND FR\n BV BND BV\n LI BND LI -3\n UI BND UI 9\n UPPER BND UPPER 6\n UP BND MIUP 4\n MI BND MIUP\n"
        " UP BND NEGUP -1\n";
    ASSERT_EQ(loadText(inst, text), 0) << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    /* I (marker, no bound line): integer on [0, inf). MI sets the upper bound
     * 0; a negative UP leaves the lower bound 0. */
    EXPECT_EQ(p.integer, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(p.xLo, (std::vector<double>{0, 0, -2, -kInf, 0, 2.5, -kInf, 0, -3, 0, 0, -kInf, 0}));
    EXPECT_EQ(p.xUp, (std::vector<double>{kInf, 4, kInf, 0, kInf, 2.5, kInf, 1, kInf, 9, 6, 0, -1}));
    EXPECT_EQ(inst.ctx->app_xType[7], 1); /* BV makes the variable integer, not binary */
    EXPECT_EQ(inst.out.text, "");
}

TEST(MpsReader, QuadraticTerms)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "ROWS\n N OBJ\n L Q1\n L Q2\nCOLUMNS\n    X OBJ 1\n    Y Q1 1\n"
                             "QUADOBJ\n    X X 4\n    X Y 3\n"
                             "QCMATRIX Q1\n    X X 4\n    Y X 1.5\nQCMATRIX Q2\n    Y Y -1\n"),
              0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    /* QUADOBJ x x 4 is 2 x^2; QCMATRIX x x 4 is 4 x^2. */
    const std::map<std::pair<int, int>, double> quadObj{{{0, 0}, 2.0}, {{0, 1}, 3.0}};
    const std::map<std::tuple<int, int, int>, double> quadCon{{{0, 0, 0}, 4.0}, {{0, 0, 1}, 1.5}, {{1, 1, 1}, -1.0}};
    EXPECT_EQ(p.quadObj, quadObj);
    EXPECT_EQ(p.quadCon, quadCon);

    /* QMATRIX is QUADOBJ; blocks read like sections (comment and empty lines
     * skipped) and go on while QCMATRIX headers follow one another. */
    MpsTestInstance blocks;
    ASSERT_EQ(loadText(blocks, "ROWS\n L Q1\n L Q2\n L Q3\nCOLUMNS\n    X Q1 1\nQMATRIX\n    X X 6\n"
                               "QCMATRIX Q1\n    X X 1\n\n    X X 2\n* next\nQCMATRIX Q2\n    X X 3\n"
                               "RHS\n    RHS Q1 1\n"),
              0)
        << blocks.out.text;
    p = pictureOf(blocks.ctx);
    EXPECT_EQ(p.quadObj, (std::map<std::pair<int, int>, double>{{{0, 0}, 3.0}}));
    EXPECT_EQ(p.quadCon, (std::map<std::tuple<int, int, int>, double>{{{0, 0, 0}, 3.0}, {{1, 0, 0}, 3.0}}));
}

TEST(MpsReader, CommentsEmptyLinesAndRepeatedSections)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "* header comment\nROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\n* comment\n    Y OBJ 1\n\n# more\n"
                             "   \r\n    Z OBJ 1\nRHS\n    RHS OBJ 1\nRHS\n    RHS OBJ 2\n"),
              0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    /* Comment and empty lines inside a section are passed over. */
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X", "Y", "Z"}));
    /* A section given twice: the data after its last header count. */
    EXPECT_EQ(p.objConstant, -2.0);
}

TEST(MpsReader, CrLfTabSeparatedAndPipedFilesRead)
{
    MpsTestInstance crlf;
    ASSERT_EQ(loadText(crlf, "NAME T\r\nROWS\r\n N  OBJ\r\n L  R\r\nCOLUMNS\r\n    X  OBJ  1  R  2\r\n"
                             "RHS\r\n    RHS  R  3\r\nENDATA\r\n"),
              0);
    MpsPicture p = pictureOf(crlf.ctx);
    EXPECT_EQ(p.conNames, (std::vector<std::string>{"R"}));
    EXPECT_EQ(p.cUp, (std::vector<double>{3}));
    EXPECT_EQ(p.matrix, (std::map<std::pair<int, int>, double>{{{0, 0}, 2}}));

    MpsTestInstance tabs;
    ASSERT_EQ(ZV_load_mps_file(tabs.ctx, fixture("mps-tab-separated-fields.mps").c_str()), 0) << tabs.out.text;
    p = pictureOf(tabs.ctx);
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(p.cUp, (std::vector<double>{4}));

    /* A pipe cannot be read twice; it gives the model a file gives. */
    TempDir dir;
    MpsTestInstance piped, direct;
    int pipedStatus = -1;
    throughPipe(dir.file("model.fifo"), kEverySection,
                [&](const std::string &fifo) { pipedStatus = ZV_load_mps_file(piped.ctx, fifo.c_str()); });
    ASSERT_EQ(pipedStatus, 0) << piped.out.text;
    ASSERT_EQ(loadText(direct, kEverySection), 0) << direct.out.text;
    expectSamePicture(pictureOf(piped.ctx), pictureOf(direct.ctx), "piped");
}

/* ---- Statuses and messages ---------------------------------------------------------- */

/* Each malformed input fails with status 32 and the message that names it,
 * at the step that reads it: the calls before that step are made (which
 * shows in whether constraints and variables were added), none after. */
TEST(MpsReader, MalformedInputsStopAtTheirStep)
{
    const std::string head = "ROWS\n N OBJ\n L R\nCOLUMNS\n    X OBJ 1 R 1\n";
    const std::string longField(128, 'A');
    struct Case {
        std::string text;
        int consAdded, varsAdded;
        std::string message;
    } cases[] = {
        {"FOO\n", 0, 0, "ERROR: MPS flag FOO is not supported by Zelvio.\n"},
        {"ROWS\n N OBJ\n\tX OBJ 1\n", 0, 0, "ERROR: MPS flag X is not supported by Zelvio.\n"},
        {"ROWS\n L A\n L B\nQCMATRIX A\nRHS\nQCMATRIX B\n", 0, 0,
         "ERROR: Quadratic constraints must be contiguously specified\n       in MPS file for the Zelvio MPS reader.\n"},
        /* A line over the limit anywhere wins over a bad header before it. */
        {"FOO\nROWS\n N OBJ\n" + std::string(512, '*') + "\n", 0, 0,
         "ERROR: line 4 of the MPS file is longer than 511 characters.\n"},
        {"ROWS\n N\n", 0, 0, "ERROR: Incorrect ROWS line in MPS file:  N\n"},
        {"ROWS\n N " + longField + "\n", 0, 0,
         "ERROR: field longer than 127 characters in MPS file:  N " + longField + "\n"},
        {"ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1 R\n", 1, 0, "ERROR: invalid number of columns in MPS file:     X OBJ 1 R\n"},
        {"ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1.5x\n", 1, 0, "ERROR: invalid number 1.5x in MPS file:     X OBJ 1.5x\n"},
        {head + "RHS\n    R 1\n", 1, 1, "ERROR: Incorrect RHS in MPS file:     R 1\n"},
        {head + "RHS\n    RHS R 1 OBJ 2e\n", 1, 1, "ERROR: invalid number 2e in MPS file:     RHS R 1 OBJ 2e\n"},
        {head + "BOUNDS\n XX BND X 1\n", 1, 1, "ERROR: parsing MPS file: XX is not a valid identifier for bounds\n"},
        {head + "BOUNDS\n UP BND X\n", 1, 1, "ERROR: Incorrect BOUNDS line in MPS file:  UP BND X\n"},
        {head + "RANGES\n    RNG OBJ 1\n", 1, 1, "ERROR: Uncorrect RANGE in MPS file     RNG OBJ 1.\n"},
        {head + "RANGES\n    RNG R\n", 1, 1, "ERROR: Uncorrect RANGE in MPS file     RNG R.\n"},
        {head + "QUADOBJ\n    X X\n", 1, 1, "ERROR: Incorrect QUADOBJ line in MPS file:     X X\n"},
        {head + "QCMATRIX\n    X X 1\n", 1, 1, "ERROR: Incorrect QCMATRIX line in MPS file: QCMATRIX\n"},
        {head + "QCMATRIX R\n    X X 1 2\n", 1, 1, "ERROR: Incorrect QCMATRIX line in MPS file:     X X 1 2\n"},
    };
    for (const Case &c : cases) {
        MpsTestInstance inst;
        EXPECT_EQ(loadText(inst, c.text), 32) << c.text;
        EXPECT_EQ(inst.out.text, c.message) << c.text;
        EXPECT_EQ(inst.ctx->model->consAdded, c.consAdded) << c.text;
        EXPECT_EQ(inst.ctx->model->varsAdded, c.varsAdded) << c.text;
    }
    /* Exactly at the limits is fine. */
    MpsTestInstance limits;
    EXPECT_EQ(loadText(limits, "ROWS\n N " + std::string(127, 'A') + "\n L R\n*" + std::string(510, '-') + "\n"), 0)
        << limits.out.text;
}

/* A malformed line late in a section stops the load after the lines before
 * it took effect; its message is the last thing printed. */
TEST(MpsReader, MalformedLineComesAfterWhatPrecedesIt)
{
    MpsTestInstance bounds;
    EXPECT_EQ(loadText(bounds, "ROWS\n N OBJ\n L R\nCOLUMNS\n    X OBJ 1 R 2\nRHS\n    RHS R 3\n"
                               "BOUNDS\n UP BND X 4\n XX BND X 1\n"),
              32);
    EXPECT_EQ(bounds.out.text, "ERROR: parsing MPS file: XX is not a valid identifier for bounds\n");
    MpsPicture p = pictureOf(bounds.ctx);
    EXPECT_EQ(p.cUp, (std::vector<double>{3}));
    EXPECT_EQ(p.xUp, (std::vector<double>{4}));
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X"}));

    /* A bound on an unknown column is refused by the setter first. */
    MpsTestInstance unknown;
    EXPECT_EQ(loadText(unknown, "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nBOUNDS\n LO BND Z 1\n"), 32);
    EXPECT_EQ(unknown.out.text, "ERROR: Variable index -1 outside of range.\n"
                                "       The index should be less than 1 and non-negative.\n"
                                "ERROR: parsing MPS file: LO is not a valid identifier for bounds\n");

    /* RANGES: the first pair of a line takes effect before its second number is read. */
    MpsTestInstance ranges;
    EXPECT_EQ(loadText(ranges, "ROWS\n L A\n L B\nCOLUMNS\n    X A 1 B 1\nRHS\n    RHS A 5 B 5\n"
                               "RANGES\n    RNG A 1 B 1x\n"),
              32);
    EXPECT_EQ(pictureOf(ranges.ctx).cLo, (std::vector<double>{4, -kInf}));

    /* QUADOBJ: the terms before the bad line are added, then the message. */
    MpsTestInstance quad;
    EXPECT_EQ(loadText(quad, "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nQUADOBJ\n    X X 2\n    X " + std::string(130, 'X') +
                                 " 1\n"),
              32);
    EXPECT_EQ(pictureOf(quad.ctx).quadObj, (std::map<std::pair<int, int>, double>{{{0, 0}, 1.0}}));
    EXPECT_EQ(quad.out.text.rfind("ERROR: field longer than 127 characters", 0), 0u) << quad.out.text;

    /* QCMATRIX: complete blocks are added, the block with the bad line is not. */
    MpsTestInstance qc;
    EXPECT_EQ(loadText(qc, "ROWS\n L A\n L B\nCOLUMNS\n    X A 1\nQCMATRIX A\n    X X 1\nQCMATRIX B\n    X X 2\n"
                           "    X X\n"),
              32);
    EXPECT_EQ(pictureOf(qc.ctx).quadCon, (std::map<std::tuple<int, int, int>, double>{{{0, 0, 0}, 1.0}}));
    EXPECT_EQ(qc.out.text, "ERROR: Incorrect QCMATRIX line in MPS file:     X X\n");
}

TEST(MpsReader, StatusesAndMessages)
{
    {
        MpsTestInstance inst;
        int idx;
        ASSERT_EQ(ZV_add_var(inst.ctx, &idx), 0);
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture("mps-range-row-neg.mps").c_str()), 8);
        EXPECT_EQ(inst.out.text, "ERROR: Problem zc should be empty\n");
    }
    {
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture("no-such-file.mps").c_str()), 32);
        EXPECT_EQ(inst.out.text, "ERROR: file " + fixture("no-such-file.mps") + " not found.\n");
        MpsTestInstance none;
        EXPECT_EQ(ZV_load_mps_file(none.ctx, nullptr), 32);
        EXPECT_EQ(none.out.text, "ERROR: file (null) not found.\n");
    }
    EXPECT_EQ(ZV_load_mps_file(nullptr, "x.mps"), ZLV_RC_BAD_CONTEXT);

    /* The hostile fixtures each give one of the statuses. */
    const struct {
        const char *file;
        int status;
    } fixtures[] = {
        {"mps-empty.mps", 0},        {"mps-no-final-newline.mps", 0}, {"mps-over-long-line.mps", 32},
        {"mps-over-long-field.mps", 32}, {"mps-tab-led-line.mps", 32}, {"mps-truncated-section.mps", 32},
        {"", 32}, /* the fixture directory itself */
    };
    for (const auto &c : fixtures) {
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture(c.file).c_str()), c.status) << c.file << inst.out.text;
    }
    MpsTestInstance noNewline;
    ASSERT_EQ(ZV_load_mps_file(noNewline.ctx, fixture("mps-no-final-newline.mps").c_str()), 0);
    EXPECT_EQ(pictureOf(noNewline.ctx).cUp, (std::vector<double>{4}));
    MpsTestInstance longLine;
    EXPECT_EQ(ZV_load_mps_file(longLine.ctx, fixture("mps-over-long-line.mps").c_str()), 32);
    EXPECT_EQ(longLine.out.text, "ERROR: line 5 of the MPS file is longer than 511 characters.\n");
    EXPECT_EQ(longLine.ctx->model->consAdded, 0);

    /* A builder that refuses a value gives 16, with its own message. */
    struct Case {
        const char *file;
        const char *message;
    } refused[] = {
        {"mps-nan-value.mps", "ERROR: Coefficient 0 corresponding to constraint 0 and variable 0.\n"},
        {"mps-huge-value.mps", "ERROR: The upper bound specified for constraint index 0 is undefined.\n"},
    };
    for (const Case &c : refused) {
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture(c.file).c_str()), 16) << c.file;
        EXPECT_EQ(inst.out.text.substr(0, strlen(c.message)), c.message) << c.file;
    }
    const char *builds16[] = {
        "ROWS\n N OBJ\nCOLUMNS\n    X NOSUCH 1\n",                    /* unknown row in COLUMNS */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nQUADOBJ\n    X Z 1\n",    /* unknown column in QUADOBJ */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nQCMATRIX R\n    X X 1\n", /* unknown row in QCMATRIX */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nBOUNDS\n UP BND X inf\n",
    };
    for (const char *text : builds16) {
        MpsTestInstance inst;
        EXPECT_EQ(loadText(inst, text), 16) << text;
    }
    MpsTestInstance unknownColumn;
    EXPECT_EQ(loadText(unknownColumn, builds16[1]), 16);
    EXPECT_EQ(unknownColumn.out.text.rfind("ERROR: column Z in the QUADOBJ section of the MPS file is not defined.\n", 0),
              0u)
        << unknownColumn.out.text;
}

/* ---- Running out of memory ------------------------------------------------------------ */

/* Every allocation of a load, failed in turn: the load returns -503 and
 * leaves the instance as every entry leaves it (status -503, not dead, the
 * lock free, usable); nothing leaks (the sanitizer build checks). Past the
 * last allocation the load succeeds and gives the whole model. The model
 * has enough names and coefficients to make the reader's own arrays and
 * maps grow. */
TEST(MpsReader, OutOfMemoryAtEveryAllocationReturns503)
{
    std::string text = kEverySection;
    const size_t columns = text.find("RHS\n");
    std::string extra;
    for (int j = 0; j < 1100; j++)
        extra += "    W" + std::to_string(j) + "  LIM 1  OBJ " + std::to_string(j % 7) + "\n";
    text.insert(columns, extra);
    TempDir dir;
    const std::string path = dir.file("every.mps");
    writeText(path, text);

    MpsTestInstance reference;
    ASSERT_EQ(ZV_load_mps_file(reference.ctx, path.c_str()), 0) << reference.out.text;
    const MpsPicture want = pictureOf(reference.ctx);

    int failures = 0;
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        MpsTestInstance inst;
        zlvTestFailAllocationAfter(failAt);
        const int rc = ZV_load_mps_file(inst.ctx, path.c_str());
        zlvTestFailAllocationAfter(-1);
        ZLV_context *ctx = inst.ctx;
        if (rc == 0) {
            expectSamePicture(pictureOf(ctx), want, "after the sweep");
            break;
        }
        failures++;
        ASSERT_EQ(rc, -503) << inst.out.text;
        EXPECT_EQ(ctx->returnCode, -503);
        EXPECT_EQ(ctx->dead, 0);
        EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_NE(inst.out.text.find("ERROR: Not enough memory.\n"), std::string::npos) << inst.out.text;
        ASSERT_EQ(pthread_mutex_trylock(&ctx->mutex), 0);
        pthread_mutex_unlock(&ctx->mutex);
        int index = -1;
        EXPECT_EQ(ZV_add_var(ctx, &index), 0) << "the instance stays usable";
        ASSERT_LT(failAt, 20000);
    }
    /* The file, names, coefficients, maps and every builder each allocate. */
    EXPECT_GT(failures, 1100);
}

/* ---- Against CoinUtils ------------------------------------------------------------------ */

namespace {

/* Names of the columns that have a line in the BOUNDS section. */
std::set<std::string> boundedColumns(const std::string &file)
{
    std::set<std::string> names;
    std::istringstream in(readFile(file));
    std::string line;
    bool inBounds = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ' && line[0] != '*') inBounds = line.rfind("BOUNDS", 0) == 0;
        std::istringstream fields(line);
        std::string type, set, column;
        if (inBounds && line[0] == ' ' && (fields >> type >> set >> column)) names.insert(column);
    }
    return names;
}

} // namespace

/* Every sample model that uses only the sections of the format reads as
 * CoinUtils reads it: names, bounds, integrality, objective, constant and
 * every matrix and quadratic coefficient. */
TEST(MpsReader, SampleModelsMatchCoinUtils)
{
#ifndef ZV_TEST_HAVE_COINUTILS
    GTEST_SKIP() << "CoinUtils is not available";
#else
    const char *samples[] = {"afiro", "atm_5_10_1", "brandy", "e226", "exmip1", "exmip1.5", "finnis",
                             "galenet", "galenetbnds", "hello", "lseu", "nw460", "p0033", "p0201",
                             "p0548", "pack1", "retail3", "scOneInt", "share2qp", "tp3", "tp4",
                             "tp5", "wedding_16"};
    int read = 0;
    for (const char *name : samples) {
        const std::string file = coinSampleDir() + "/" + name + ".mps";
        if (!std::ifstream(file)) continue;
        int coinStatus = -1;
        MpsPicture want = coinPicture(file, coinStatus);
        ASSERT_EQ(coinStatus, 0) << file;
        MpsTestInstance inst;
        ASSERT_EQ(ZV_load_mps_file(inst.ctx, file.c_str()), 0) << file << "\n" << inst.out.text;
        MpsPicture got = pictureOf(inst.ctx);

        /* CoinUtils gives an integer column that has no bound line the upper
         * bound 1; the format read here leaves it infinite. */
        const std::set<std::string> bounded = boundedColumns(file);
        for (size_t j = 0; j < want.xUp.size(); j++) {
            if (want.integer[j] && !bounded.count(want.varNames[j])) {
                EXPECT_EQ(want.xUp[j], 1.0) << file << " column " << j;
                want.xUp[j] = kInf;
            }
        }
        /* Our numbers are strtod's, the correctly rounded ones; CoinUtils'
         * may be a unit off. */
        expectSamePicture(got, want, file, 2);
        read++;
    }
    if (read == 0) GTEST_SKIP() << "no sample models in " << coinSampleDir();
    EXPECT_GE(read, 20);
#endif
}

/* Samples with sections outside the format are refused, not half read. */
TEST(MpsReader, SampleModelsWithOtherSectionsAreRefused)
{
    for (const char *name : {"conic", "spec_sections"}) {
        const std::string file = coinSampleDir() + "/" + name + ".mps";
        if (!std::ifstream(file)) continue;
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, file.c_str()), 32) << file;
        EXPECT_EQ(inst.out.text, "ERROR: MPS flag SOS is not supported by Zelvio.\n") << file;
    }
}

/* Files cut and mangled at seeded random points: the reader returns one of
 * its statuses and never crashes (also under the sanitizers). */
TEST(MpsReader, MangledFilesGiveAStatus)
{
    std::vector<std::string> sources;
    for (const char *name : {"exmip1", "afiro", "p0033", "galenet", "scOneInt"}) {
        std::string text = readFile(coinSampleDir() + "/" + name + ".mps");
        if (!text.empty()) sources.push_back(text);
    }
    sources.push_back(kEverySection);
    const std::string junk[] = {" ", "\n", "\t", "*", "'MARKER'", "'INTORG'", "1e999", "nan", "-", "QCMATRIX",
                                "RHS", "BOUNDS", " UP BND X", std::string(600, 'A'), std::string(200, 'B'), "\r",
                                std::string(1, '\0'), "RANGES\n", "0x1p3", "ROWS\n"};
    std::mt19937 rng(20240611);
    TempDir dir;
    const std::string path = dir.file("mangled.mps");
    int counts[4] = {0, 0, 0, 0};
    for (int c = 0; c < 300; c++) {
        std::string text = sources[c % sources.size()];
        std::uniform_int_distribution<size_t> at(0, text.size());
        switch (c % 4) {
        case 0: text.resize(at(rng)); break;
        case 1:
            for (int k = 0; k < 3; k++) text[std::min(at(rng), text.size() - 1)] = static_cast<char>(rng() % 128);
            break;
        case 2: text.insert(at(rng), junk[rng() % (sizeof junk / sizeof junk[0])]); break;
        default: {
            text.erase(at(rng), rng() % 200);
            const size_t where = std::uniform_int_distribution<size_t>(0, text.size())(rng);
            text.insert(where, junk[rng() % (sizeof junk / sizeof junk[0])]);
        }
        }
        writeText(path, text);
        MpsTestInstance inst;
        const int status = ZV_load_mps_file(inst.ctx, path.c_str());
        ASSERT_TRUE(status == 0 || status == 16 || status == 32) << "case " << c << " status " << status;
        counts[status == 0 ? 0 : status == 16 ? 1 : 2]++;
        if (status == 0) {
            /* What was read can be written again. */
            EXPECT_EQ(ZV_write_mps_file(inst.ctx, dir.file("again.mps").c_str()), 0) << "case " << c;
        }
    }
    /* The mangling reaches every outcome. */
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}
