/* pinsTest.cpp -- the table-driven pins of each algorithm: the files are
 * well formed today; each row is solved and must reproduce its iteration
 * count exactly and its objective to 1e-8 once the algorithm exists. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pinTable.h"
#include "problemSet.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

// Reads the pin files, checks them, and replays each pinned solve through the modelling API.
// readPinFiles parses the directory into stems and rows; the stem gives the algorithm, and resolve
// turns a row's problem name into either a problem of the collection or an MPS file of the clp
// table. The parser is tested on literal text first, then the files are checked without solving,
// and the last test builds a PinnedInstance per row, solves it and compares. The source directory
// comes from ZLV_TEST_SOURCE_DIR, or is the working directory when that is not set.
std::string pinDir()
{
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    return std::string(src != nullptr ? src : ".") + "/tests/problems/pins";
}

struct PinFile {
    std::string stem;
    std::vector<PinRow> rows;
};

// The directory iterator throws when the directory does not exist, and gives the files in no fixed
// order. A malformed file is reported as a failure but still returned, with the rows that precede
// its bad line.
std::vector<PinFile> readPinFiles()
{
    std::vector<PinFile> files;
    for (const auto &entry : std::filesystem::directory_iterator(pinDir())) {
        if (entry.path().extension() != ".txt") continue;
        /* libqvrx's own pins: tests/slp solves them. */
        if (entry.path().stem().string().rfind("qvrx_", 0) == 0) continue;
        PinFile f{entry.path().stem().string(), {}};
        std::ifstream in(entry.path());
        std::string error;
        EXPECT_TRUE(parsePins(in, &f.rows, &error)) << entry.path() << ": " << error;
        files.push_back(std::move(f));
    }
    return files;
}

/* What a row's problem stands for: a model to build and its reference. */
struct Pinned {
    bool known = false;
    Problem problem;      /* for a problem of the collection */
    std::string mpsPath;  /* for a file of the clp table */
    // NAN means there is no reference, and the comparison with the literature is then left out.
    double reference = NAN;
};

// The collection is searched first, so its name wins over a file of the same name in the clp
// table. Infeasible rows of that table have no objective to pin and stay unknown, as does every
// file name when the table cannot be read.
Pinned resolve(const std::string &name)
{
    Pinned r;
    if (findProblem(name, &r.problem)) {
        r.known = true;
        r.reference = r.problem.fstar;
        return r;
    }
    std::vector<ClpOptimum> table;
    std::string error;
    if (!readClpTable(clpTablePath(), &table, &error)) return r;
    for (const ClpOptimum &row : table)
        if (row.file == name && !row.infeasible) {
            r.known = true;
            r.mpsPath = std::string(sampleDataDir()) + "/" + row.file;
            r.reference = row.objective;
        }
    return r;
}

/* An instance with the row's model and options, messages kept. */
struct PinnedInstance {
    // The context holds the address of this member as its callback data, so it must outlive the
    // context: the destructor's body frees ctx before members are destroyed. Copying is deleted
    // because a copy would free the same context again and leave the callback pointing at the
    // first object.
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    PinnedInstance(const Pinned &p, const char *algorithm, const PinRow &row)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
        // resolve fills mpsPath only for a file of the clp table, so an empty path means a problem
        // of the collection.
        const int rc = p.mpsPath.empty() ? buildZv(ctx, p.problem) : ZV_load_mps_file(ctx, p.mpsPath.c_str());
        EXPECT_EQ(rc, 0) << out.text;
        EXPECT_EQ(ZV_set_char_param_by_name(ctx, "outlev", "0"), 0);
        EXPECT_EQ(ZV_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
        // The row's options are set last, after outlev and algorithm, and in the order they are
        // written in the file.
        for (const auto &[name, value] : row.options)
            EXPECT_EQ(ZV_set_char_param_by_name(ctx, name.c_str(), value.c_str()), 0) << name << "=" << value;
    }
    ~PinnedInstance() { ZV_free(&ctx); }
    PinnedInstance(const PinnedInstance &) = delete;
    PinnedInstance &operator=(const PinnedInstance &) = delete;
};

TEST(PinTable, ParserReadsRowsAndNamesTheFirstMalformedLine)
{
    struct Case {
        const char *text;
        bool ok;
        const char *error; /* start of the message when refused */
    };
    const Case cases[] = {
        {"", true, ""},
        {"# only a comment\n\n", true, ""},
        {"hs071; -; 9; 17.0140172891\n", true, ""},
        {"hs071 ; hessopt=1 bar_murule=4 ; 9 ; 17.0140172891 # trailing comment", true, ""},
        {"hs071; -; 9\n", false, "line 1: expected"},
        {"hs071; -; 9; 17; 3\n", false, "line 1: expected"},
        {"# header\nhs071; hessopt; 9; 17\n", false, "line 2: options"},
        {"hs071; =1; 9; 17\n", false, "line 1: options"},
        {"hs071; -; nine; 17\n", false, "line 1: iterations"},
        {"hs071; -; -1; 17\n", false, "line 1: iterations"},
        {"hs071; -; 9; 17x\n", false, "line 1: objective"},
        {"hs071; -; 9; nan\n", false, "line 1: objective"},
        {" ; -; 9; 17\n", false, "line 1: no problem"},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.text);
        std::vector<PinRow> rows;
        std::string error;
        EXPECT_EQ(parsePins(in, &rows, &error), c.ok) << c.text;
        // rfind from position 0 can only match at the start, so this is a prefix test. For
        // accepted texts the expected prefix is empty and matches whatever error holds.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    std::istringstream in("hs071 ; hessopt=1 bar_murule=4 ; 9 ; 17.0140172891\n");
    std::vector<PinRow> rows;
    std::string error;
    ASSERT_TRUE(parsePins(in, &rows, &error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].problem, "hs071");
    EXPECT_EQ(rows[0].iterations, 9);
    EXPECT_DOUBLE_EQ(rows[0].objective, 17.0140172891);
    ASSERT_EQ(rows[0].options.size(), 2u);
    EXPECT_EQ(rows[0].options[1], (std::pair<std::string, std::string>{"bar_murule", "4"}));
}

/* Every file names an algorithm; every row a known problem, options the
 * library accepts, and an objective that agrees with the literature (a pin
 * taken from a wrong solve must not become the expected answer). */
TEST(PinTable, FilesAreWellFormedAndAgreeWithTheLiterature)
{
    const auto files = readPinFiles();
    ASSERT_FALSE(files.empty()) << "no pin file in " << pinDir();
    for (const PinFile &f : files) {
        const char *algorithm = algorithmOfPinFile(f.stem);
        // Not fatal: the rows of a file with an unknown stem are still checked, only without
        // setting an algorithm.
        EXPECT_NE(algorithm, nullptr) << f.stem << ".txt names no algorithm";
        for (const PinRow &row : f.rows) {
            SCOPED_TRACE(f.stem + ".txt line " + std::to_string(row.line));
            const Pinned p = resolve(row.problem);
            ASSERT_TRUE(p.known) << "unknown problem " << row.problem;
            if (!std::isnan(p.reference)) {
                // The literature is met to 1e-6 only, while a solve must later meet the pin itself
                // to 1e-8: published optima carry fewer digits than a pin.
                EXPECT_TRUE(agreesWith(row.objective, p.reference, 1e-6)) << row.objective << " vs " << p.reference;
            }
            // A fresh instance without a model is enough here, because only the acceptance of the
            // option names and values is tested. One per row keeps the settings of one row from
            // reaching the next.
            ZLV_context *ctx = nullptr;
            ASSERT_EQ(ZV_new(&ctx), 0);
            CapturedOutput out;
            ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
            if (algorithm != nullptr) {
                EXPECT_EQ(ZV_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
            }
            for (const auto &[name, value] : row.options)
                EXPECT_EQ(ZV_set_char_param_by_name(ctx, name.c_str(), value.c_str()), 0) << name << "=" << value;
            ZV_free(&ctx);
        }
    }
}

TEST(PinTable, PinnedSolvesReproduceIterationsAndObjective)
{
    size_t pinned = 0;
    for (const PinFile &f : readPinFiles()) {
        const char *algorithm = algorithmOfPinFile(f.stem);
        if (algorithm == nullptr) continue;
        for (const PinRow &row : f.rows) {
            SCOPED_TRACE(f.stem + ".txt line " + std::to_string(row.line) + ": " + row.problem);
            ++pinned;
            const Pinned p = resolve(row.problem);
            // A fatal failure leaves the whole test, so the rows after an unknown problem are not
            // solved.
            ASSERT_TRUE(p.known);
            PinnedInstance inst(p, algorithm, row);
            EXPECT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
            double obj = NAN;
            // parsePins refuses negative counts, so -1 cannot equal a pinned count if the getter
            // leaves it unchanged.
            int iterations = -1;
            EXPECT_EQ(ZV_get_obj_value(inst.ctx, &obj), 0);
            EXPECT_EQ(ZV_get_number_iters(inst.ctx, &iterations), 0);
            EXPECT_TRUE(agreesWith(obj, row.objective, 1e-8)) << obj << " vs pinned " << row.objective;
            EXPECT_EQ(iterations, row.iterations);
        }
    }
    // Files without rows make the test skip, so that an empty collection of pins does not show up
    // as a pass.
    if (pinned == 0) GTEST_SKIP() << "no pinned solve yet: add rows to " << pinDir() << "/*.txt";
}

} // namespace
