/* Directives and the row and column sets kept for the caller, their file,
 * and the tuner with its method file. */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "qvrxFixture.h"

namespace {

// Runs the directive, row-set, column-set and tuner calls on a problem and checks the outcome
// through return codes, getters, written files and error texts. Each test works in its own
// temporary directory: SetUp creates it, file() hands out paths in it and records them, and
// TearDown uses that record to empty it. The directive test reads its state back through dirs()
// after each change, so its later expectations build on the earlier steps.
class Directives : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        // mkdtemp writes the real name over the X's in dir, so file() gives usable paths only
        // after this.
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files have to go first.
        for (const std::string &f : files) std::remove(f.c_str());
        rmdir(dir);
        QvrxProblem::TearDown();
    }
    std::string file(const char *name)
    {
        files.push_back(std::string(dir) + "/" + name);
        return files.back();
    }
    // A file that cannot be opened gives an empty string, so a search in it fails the test.
    std::string text(const std::string &path)
    {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    struct Dirs {
        std::vector<int> cols, pri;
        std::string dir;
        std::vector<double> up, down;
    };
    // The first call passes null arrays to get the count alone, which sizes the arrays for the
    // second. With no directives, &d.dir[0] is the string's terminator, still a valid address.
    Dirs dirs()
    {
        int n = -1;
        EXPECT_EQ(QVRXgetdirs(prob, &n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        Dirs d;
        d.cols.resize(static_cast<size_t>(n));
        d.pri.resize(static_cast<size_t>(n));
        d.dir.resize(static_cast<size_t>(n));
        d.up.resize(static_cast<size_t>(n));
        d.down.resize(static_cast<size_t>(n));
        EXPECT_EQ(QVRXgetdirs(prob, &n, d.cols.data(), d.pri.data(), &d.dir[0], d.up.data(), d.down.data()), 0);
        return d;
    }
    char dir[32] = "/tmp/qvrxDirsXXXXXX";
    std::vector<std::string> files;
};

TEST_F(Directives, LoadReadBackWriteAndReadAgain)
{
    loadBase();
    const int cols[] = {3, 1}, pri[] = {5, 7};
    const char d[] = {'U', 'D'};
    const double up[] = {1.5, 0}, down[] = {0.25, 2};
    ASSERT_EQ(QVRXloaddirs(prob, 2, cols, pri, d, up, down), 0);
    /* Directions alone, merged into what is there. */
    const int more[] = {1, 2}, sense[] = {1, 0};
    ASSERT_EQ(QVRXloadbranchdirs(prob, 2, more, sense), 0);
    Dirs got = dirs();
    EXPECT_EQ(got.cols, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(got.pri, (std::vector<int>{5, 7, 0}));
    // Column 3 keeps its U, column 1 turns from D to U by sense 1, and column 2 is new and gets N
    // from sense 0.
    EXPECT_EQ(got.dir, "UUN");
    EXPECT_EQ(got.down, (std::vector<double>{0.25, 2, 0}));

    const std::string path = file("dirs.txt");
    ASSERT_EQ(QVRXwritedirs(prob, path.c_str()), 0);
    EXPECT_NE(text(path).find("x3 5 U 1.5 0.25\n"), std::string::npos) << text(path);
    // Emptying the set first ensures that what is read back below comes from the file.
    ASSERT_EQ(QVRXloaddirs(prob, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(dirs().cols.empty());
    ASSERT_EQ(QVRXreaddirs(prob, path.c_str()), 0) << error();
    got = dirs();
    EXPECT_EQ(got.cols, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(got.up, (std::vector<double>{1.5, 0, 0}));

    /* Deleting a column drops its directive and renumbers the others. */
    const int one = 1;
    ASSERT_EQ(QVRXdelcols(prob, 1, &one), 0);
    // Of 3, 1, 2 the 1 goes, 3 becomes 2 and 2 becomes 1; the order stays.
    EXPECT_EQ(dirs().cols, (std::vector<int>{2, 1}));

    const std::string bad = file("bad.txt");
    std::ofstream(bad) << "* comment\nx0 1 U 0 0\nx0 1 Q 0 0\n";
    EXPECT_EQ(QVRXreaddirs(prob, bad.c_str()), QVRX_ERR_FILE);
    EXPECT_NE(error().find("line 3"), std::string::npos) << error();
    std::ofstream(bad) << "nosuch 1 U 0 0\n";
    EXPECT_EQ(QVRXreaddirs(prob, bad.c_str()), QVRX_ERR_FILE);
    EXPECT_NE(error().find("no column is named nosuch"), std::string::npos) << error();
    EXPECT_EQ(dirs().cols, (std::vector<int>{2, 1})); /* a failed read changes nothing */
    const char wrong[] = {'X'};
    EXPECT_EQ(QVRXloaddirs(prob, 1, cols + 1, nullptr, wrong, nullptr, nullptr), QVRX_ERR_ARGUMENT);
}

TEST_F(Directives, RowAndColumnSetsCheckTheirIndices)
{
    loadBase();
    const int rows[] = {2, 0}, bad[] = {3};
    EXPECT_EQ(QVRXloaddelayedrows(prob, 2, rows), 0);
    EXPECT_EQ(QVRXloadmodelcuts(prob, 2, rows), 0);
    // A count of -1 with a null array is accepted for the side not given.
    EXPECT_EQ(QVRXloadsecurevecs(prob, 2, -1, rows, nullptr), 0);
    EXPECT_EQ(QVRXloaddelayedrows(prob, 1, bad), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRXloadsecurevecs(prob, -1, 1, nullptr, bad), 0); /* column 3 exists */
    const int four[] = {4};
    EXPECT_EQ(QVRXloadsecurevecs(prob, -1, 1, nullptr, four), QVRX_ERR_ARGUMENT);
}

TEST_F(Directives, TunerMethodFileAndATunedSolve)
{
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "afiro.mps").c_str(), ""), 0);
    const std::string path = file("method.txt");
    ASSERT_EQ(QVRXtunerwritemethod(prob, path.c_str()), 0);
    const std::string def = text(path);
    EXPECT_NE(def.find("defaultalg=2\ndefaultalg=3\ndefaultalg=4\n"), std::string::npos) << def;

    // The comment and the blank line are skipped and the upper-case name is accepted; the file
    // written back has neither and uses lower case.
    std::ofstream(path) << "* two candidates\ndefaultalg=3 feastol=1e-7\n\nDEFAULTALG=2\n";
    ASSERT_EQ(QVRXtunerreadmethod(prob, path.c_str()), 0) << error();
    ASSERT_EQ(QVRXtunerwritemethod(prob, path.c_str()), 0);
    EXPECT_NE(text(path).find("defaultalg=3 feastol=1e-7\ndefaultalg=2\n"), std::string::npos) << text(path);

    ASSERT_EQ(QVRXtune(prob, ""), 0) << error();
    int64_t alg = 0;
    ASSERT_EQ(QVRXgetintcontrol64(prob, QVRX_ICTRL_DEFAULTALG, &alg), 0);
    EXPECT_TRUE(alg == 1 || alg == 2 || alg == 3) << alg;
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), -464.7531428571, 1e-6); /* clp's optimum of afiro */

    // One unknown control fails the read even after a valid setting on the same line.
    std::ofstream(path) << "defaultalg=3 nosuchcontrol=1\n";
    EXPECT_EQ(QVRXtunerreadmethod(prob, path.c_str()), QVRX_ERR_FILE);
    std::ofstream(path) << "defaultalg=fast\n";
    EXPECT_EQ(QVRXtunerreadmethod(prob, path.c_str()), QVRX_ERR_FILE);
    EXPECT_NE(error().find("line 1"), std::string::npos) << error();
}

} // namespace
