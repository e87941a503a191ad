/* Problem files: CoinUtils' sample models read, written as MPS and LP and
 * read back unchanged; the parts of a problem each format holds; refusals
 * and hostile files. Every file is written in a fresh temporary folder. */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qvrxSnapshot.h"

namespace {

void expectNear(const std::vector<double> &a, const std::vector<double> &b, const char *what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-12 * std::max(1.0, std::fabs(a[k]))) << what << " " << k;
}

/* Whether name is the default name of entry k of its kind (C<j>, R<i>
 * counted from 1), or one with a suffix _<n> that keeps it unique. */
bool defaultName(const std::string &name, char prefix, size_t k)
{
    const std::string base = std::string(1, prefix) + std::to_string(k + 1);
    if (name.compare(0, base.size(), base) != 0) return false;
    if (name.size() == base.size()) return true;
    return name[base.size()] == '_' && name.size() > base.size() + 1 &&
           std::all_of(name.begin() + static_cast<long>(base.size()) + 1, name.end(),
                       [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
}

/* b with a's names where b has a default name in its place: a format that
 * cannot hold a name as it is replaces that name alone. Columns keep their
 * order through both formats. The count of replaced names goes to
 * replaced. */
void ownNames(const std::vector<std::string> &a, std::vector<std::string> &b, char prefix, size_t *replaced)
{
    if (a.size() != b.size()) return;
    for (size_t k = 0; k < a.size(); ++k)
        if (b[k] != a[k] && defaultName(b[k], prefix, k)) {
            b[k] = a[k];
            ++*replaced;
        }
}

Snapshot withOwnNames(const Snapshot &a, const Snapshot &b, size_t *replaced = nullptr)
{
    Snapshot r = b;
    size_t count = 0;
    ownNames(a.colNames, r.colNames, 'C', &count);
    ownNames(a.rowNames, r.rowNames, 'R', &count);
    if (replaced != nullptr) *replaced = count;
    return r;
}

void expectSame(const Snapshot &a, const Snapshot &bIn)
{
    const Snapshot b = withOwnNames(a, bIn);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.cols, b.cols);
    EXPECT_EQ(a.sets, b.sets);
    EXPECT_EQ(a.nz, b.nz);
    EXPECT_EQ(a.qelems, b.qelems);
    EXPECT_EQ(a.rowTypes, b.rowTypes);
    EXPECT_EQ(a.colTypes, b.colTypes);
    EXPECT_EQ(a.rowNames, b.rowNames);
    EXPECT_EQ(a.colNames, b.colNames);
    expectNear(a.lb, b.lb, "lower bounds");
    expectNear(a.ub, b.ub, "upper bounds");
    expectNear(a.obj, b.obj, "objective");
    expectNear(a.rhs, b.rhs, "right-hand sides");
    expectNear(a.rng, b.rng, "ranges");
    EXPECT_NEAR(a.objConstant, b.objConstant, 1e-12);
}

class Files : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        char pattern[] = "/tmp/qvrxfilesXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        QvrxProblem::TearDown();
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(Files, SampleModelsRoundTripThroughMpsAndLp)
{
    struct Case {
        const char *file, *flags;
        int rows, cols; /* as published for the model; -1 where not checked */
        bool lp;        /* the LP format holds it */
    } cases[] = {
        {"afiro.mps", "", 27, 32, true},   {"brandy.mps", "", -1, -1, true},  {"e226.mps", "", -1, -1, true},
        {"finnis.mps", "", -1, -1, true},  {"p0033.mps", "", 16, 33, true},   {"p0201.mps", "", -1, -1, true},
        {"lseu.mps", "", 28, 89, true},    {"exmip1.mps", "", 5, 8, true},    {"exmip1.lp", "l", 5, 10, true},
        {"tp3.mps", "", -1, -1, true},     {"scOneInt.mps", "", 6, 6, true},  {"share2qp.mps", "", -1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(QVRXreadprob(prob, (kSamples + c.file).c_str(), c.flags), 0) << error();
        const Snapshot original = snapshot(prob);
        if (c.rows >= 0) { EXPECT_EQ(original.rows, c.rows); }
        if (c.cols >= 0) { EXPECT_EQ(original.cols, c.cols); }
        for (const char *flags : {"", "l"}) {
            SCOPED_TRACE(flags);
            if (flags[0] == 'l' && !c.lp) {
                EXPECT_EQ(QVRXwriteprob(prob, path("out.lp").c_str(), flags), QVRX_ERR_ARGUMENT);
                continue;
            }
            const std::string out = path(flags[0] == 'l' ? "out.lp" : "out.mps");
            ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), flags), 0) << error();
            QVRXprob back = nullptr;
            ASSERT_EQ(QVRXcreateprob(&back), 0);
            ASSERT_EQ(QVRXreadprob(back, out.c_str(), flags), 0) << error();
            expectSame(original, snapshot(back));
            QVRXdestroyprob(back);
        }
    }
    /* The integer columns of p0033 stay integer. */
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "p0033").c_str(), ""), 0); /* the extension is added */
    EXPECT_EQ(attr(QVRX_IATTR_MIPENTS), 33);
}

TEST_F(Files, RangesFreeRowsSetsConstantsAndSenseSurviveBothFormats)
{
    /* max x + 2y + 3  s.t.  1 <= x + y <= 4 (R), y <= 3 (L), SOS1 over x
     * and y; x named "x", the rest default names. */
    const double rhs[] = {4, 3}, rng[] = {3, 0}, obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {10, 1e20};
    const int64_t start[] = {0, 1, 3};
    const int rowind[] = {0, 0, 1};
    const double val[] = {1, 1, 1};
    const int64_t setstart[] = {0, 2};
    const int setind[] = {0, 1};
    const double refval[] = {1, 2};
    ASSERT_EQ(QVRXloadmip64(prob, "small", 2, 2, "RL", rhs, rng, obj, start, nullptr, rowind, val, lb, ub, 0, 1,
                            nullptr, nullptr, nullptr, "1", setstart, setind, refval),
              0);
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, "x", 0, 0), 0);
    const int minusOne[] = {-1};
    const double stored[] = {-3};
    ASSERT_EQ(QVRXchgobj(prob, 1, minusOne, stored), 0);
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    const Snapshot original = snapshot(prob);
    for (const char *flags : {"", "l"}) {
        SCOPED_TRACE(flags);
        const std::string out = path(flags[0] == 'l' ? "small.lp" : "small.mps");
        ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), flags), 0) << error();
        QVRXprob back = nullptr;
        ASSERT_EQ(QVRXcreateprob(&back), 0);
        ASSERT_EQ(QVRXreadprob(back, out.c_str(), flags), 0) << error();
        /* The maximisation comes back as itself: sense, objective and
         * constant. */
        expectSame(original, snapshot(back));
        double sense = 0;
        ASSERT_EQ(QVRXgetdblattrib(back, QVRX_DATTR_OBJSENSE, &sense), 0);
        EXPECT_EQ(sense, -1);
        int nent = 0, nsets = 0;
        int64_t ss[2];
        int sc[2];
        double sr[2];
        char st[1];
        ASSERT_EQ(QVRXgetmipentities64(back, &nent, &nsets, nullptr, nullptr, nullptr, st, ss, sc, sr), 0);
        ASSERT_EQ(nsets, 1);
        EXPECT_EQ(st[0], '1');
        EXPECT_EQ(std::vector<int>(sc, sc + 2), (std::vector<int>{0, 1}));
        EXPECT_EQ(std::vector<double>(sr, sr + 2), (std::vector<double>{1, 2}));
        QVRXdestroyprob(back);
    }
    /* A free row goes through an MPS file; the LP format cannot state one,
     * so it alone is missing after the round trip through an LP file. */
    const int64_t fstart[] = {0};
    const int fcol[] = {0, 1};
    const double fval[] = {1, -1}, frhs[] = {0};
    ASSERT_EQ(QVRXaddrows64(prob, 1, 2, "N", frhs, nullptr, fstart, fcol, fval), 0);
    for (const char *flags : {"", "l"}) {
        const std::string out = path(flags[0] == 'l' ? "free.lp" : "free.mps");
        ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), flags), 0) << error();
        QVRXprob back = nullptr;
        ASSERT_EQ(QVRXcreateprob(&back), 0);
        ASSERT_EQ(QVRXreadprob(back, out.c_str(), flags), 0);
        int64_t rows = 0;
        ASSERT_EQ(QVRXgetintattrib64(back, QVRX_IATTR_ROWS, &rows), 0);
        EXPECT_EQ(rows, flags[0] == 'l' ? 2 : 3) << flags;
        QVRXdestroyprob(back);
    }
}

TEST_F(Files, WhatAFormatCannotHoldIsRefusedAndBadFilesFail)
{
    loadBase();
    /* An indicator, a partially integer column, a quadratic row, a second objective. */
    const int row[] = {0}, col[] = {3}, comp[] = {1};
    ASSERT_EQ(QVRXsetindicators(prob, 1, row, col, comp), 0);
    EXPECT_EQ(QVRXwriteprob(prob, path("x.mps").c_str(), ""), QVRX_ERR_ARGUMENT);
    EXPECT_NE(error().find("indicator rows cannot be written"), std::string::npos);
    ASSERT_EQ(QVRXdelindicators(prob, 0, 2), 0);
    ASSERT_EQ(QVRXchgcoltype(prob, 1, col, "P"), 0);
    EXPECT_EQ(QVRXwriteprob(prob, path("x.lp").c_str(), "l"), QVRX_ERR_ARGUMENT);
    EXPECT_NE(error().find("column 3 of type 'P'"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("x.mps")));

    /* Missing, empty and garbage files fail with the file's name and leave the problem. */
    std::ofstream(path("empty.mps")).close();
    std::ofstream(path("garbage.lp")) << "this is not\x01 a model\n:::\n";
    for (const auto &c : {std::make_pair(path("none.mps"), ""), std::make_pair(path("empty.mps"), ""),
                          std::make_pair(path("garbage.lp"), "l"), std::make_pair(path("none.lp"), "l")}) {
        SCOPED_TRACE(c.first);
        EXPECT_NE(QVRXreadprob(prob, c.first.c_str(), c.second), 0);
        EXPECT_NE(error(), "");
        EXPECT_EQ(attr(QVRX_IATTR_COLS), 4);
    }
    EXPECT_NE(error().find("none.lp"), std::string::npos);
}

TEST_F(Files, SemiContinuousColumnsLongNamesAndColumnOrderSurviveBothFormats)
{
    /* Columns z (no entries), a semi-continuous s (threshold 2, ub 10), a
     * semi-integer t (threshold 3, ub 8), a binary b fixed at 1, a free f
     * and x with a 200-character name; a range row 1 <= s + x <= 4 and an
     * equality s + 2t + b - f + x = 5; then a row named with a blank
     * (which the files cannot hold). */
    const std::string longName(200, 'n');
    const double obj[] = {0, 1, 2, 3, -1, 1}, lb[] = {0, 0, 0, 1, -QVRX_INFINITY, -5};
    const double ub[] = {0, 10, 8, 1, QVRX_INFINITY, 7};
    const int64_t start[] = {0, 0, 2, 3, 4, 5, 7};
    const int rowind[] = {0, 1, 1, 1, 1, 0, 1};
    const double val[] = {1, 1, 2, 1, -1, 1, 1};
    ASSERT_EQ(QVRXloadlp64(prob, "semis", 6, 2, "RE", std::vector<double>{4, 5}.data(),
                           std::vector<double>{3, 0}.data(), obj, start, nullptr, rowind, val, lb, ub),
              0)
        << error();
    const std::string names = std::string("z") + '\0' + "s" + '\0' + "t" + '\0' + "b" + '\0' + "f" + '\0' + longName;
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, names.c_str(), 0, 5), 0);
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, "range\0eq", 0, 1), 0);
    const int cols[] = {1, 2, 3};
    ASSERT_EQ(QVRXchgcoltype(prob, 3, cols, "SRB"), 0);
    const double limits[] = {2, 3};
    ASSERT_EQ(QVRXchgglblimit(prob, 2, cols, limits), 0);
    const Snapshot original = snapshot(prob);
    for (const char *flags : {"", "l"}) {
        SCOPED_TRACE(flags);
        const std::string out = path(flags[0] == 'l' ? "semis.lp" : "semis.mps");
        ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), flags), 0) << error();
        QVRXprob back = nullptr;
        ASSERT_EQ(QVRXcreateprob(&back), 0);
        ASSERT_EQ(QVRXreadprob(back, out.c_str(), flags), 0) << error();
        const Snapshot b = snapshot(back);
        expectSame(original, b);
        EXPECT_EQ(b.colNames[5], longName);
        EXPECT_EQ(b.colTypes, "CSRBCC");
        int nent = 0, nsets = 0;
        char types[3];
        int ind[3];
        double lim[3];
        ASSERT_EQ(QVRXgetmipentities64(back, &nent, &nsets, types, ind, lim, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(nent, 3);
        EXPECT_EQ(std::vector<double>(lim, lim + 2), (std::vector<double>{2, 3}));
        QVRXdestroyprob(back);
    }
    /* A name the format cannot hold (a blank, an operator character), a
     * duplicate and an empty name are replaced one by one, by default
     * names no other entry has; every other name stays. */
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, "a row", 0, 0), 0);
    const std::string bad = std::string("x:y") + '\0' + "C1" + '\0' + "C1" + '\0' + "" + '\0' + "f";
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, bad.c_str(), 0, 4), 0);
    for (const char *flags : {"", "l"}) {
        SCOPED_TRACE(flags);
        const std::string out = path(flags[0] == 'l' ? "blank.lp" : "blank.mps");
        ASSERT_EQ(QVRXwriteprob(prob, out.c_str(), flags), 0);
        QVRXprob back = nullptr;
        ASSERT_EQ(QVRXcreateprob(&back), 0);
        ASSERT_EQ(QVRXreadprob(back, out.c_str(), flags), 0) << error();
        const Snapshot b = snapshot(back);
        EXPECT_EQ(b.rowNames, (std::vector<std::string>{"R1", "eq"}));
        /* MPS holds "x:y"; LP does not, and C1 is taken. */
        const std::string first = flags[0] == 'l' ? "C1_1" : "x:y";
        EXPECT_EQ(b.colNames, (std::vector<std::string>{first, "C1", "C3", "C4", "f", longName}));
        QVRXdestroyprob(back);
    }
}

TEST_F(Files, HandWrittenFilesReadAsTheyAreMeant)
{
    /* Free MPS with a maximisation, a 150-character name, a negative upper
     * bound without a lower one, an E row with a negative range and an SC
     * bound without a value; an LP file with a range row, a constant, terms
     * over several lines and a column that only its bounds name. */
    const std::string name(150, 'q');
    std::ofstream(path("hand.mps")) << "NAME hand FREE\nOBJSENSE\n    MAX\nROWS\n N cost\n E e1\n L l1\nCOLUMNS\n"
                                    << "    " << name << " cost 2 e1 1\n    y cost 1 l1 1\n    y e1 1\nRHS\n"
                                    << "    rhs e1 6 l1 3\n    rhs cost 1.5\nRANGES\n    rng e1 -2\nBOUNDS\n UP bnd y -1\n"
                                    << " SC bnd " << name << "\nENDATA\n";
    ASSERT_EQ(QVRXreadprob(prob, path("hand.mps").c_str(), ""), 0) << error();
    Snapshot s = snapshot(prob);
    EXPECT_EQ(s.rowTypes, "RL");
    EXPECT_EQ(s.rhs, (std::vector<double>{6, 3}));
    EXPECT_EQ(s.rng[0], 2);
    EXPECT_EQ(s.colNames[0], name);
    EXPECT_EQ(s.colTypes, "SC");
    EXPECT_EQ(s.lb[1], -QVRX_INFINITY);
    EXPECT_EQ(s.ub[0], QVRX_INFINITY);
    EXPECT_EQ(s.objConstant, -1.5);
    double sense = 0;
    ASSERT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_OBJSENSE, &sense), 0);
    EXPECT_EQ(sense, -1);

    std::ofstream(path("hand.lp")) << "\\ a comment\nMaximize\n obj: 3 x + 2\n  + 5 y\nSubject To\n"
                                   << " c1: -1 <= x - y <= 4\n c2: 2 y\n  >= 1\n x + y = 5\nBounds\n -inf <= x <= 9\n"
                                   << " w free\nEnd\n";
    ASSERT_EQ(QVRXreadprob(prob, path("hand.lp").c_str(), "l"), 0) << error();
    s = snapshot(prob);
    EXPECT_EQ(s.colNames, (std::vector<std::string>{"x", "y", "w"}));
    EXPECT_EQ(s.rowTypes, "RGE");
    EXPECT_EQ(s.rhs, (std::vector<double>{4, 1, 5}));
    EXPECT_EQ(s.rng[0], 5);
    EXPECT_EQ(s.obj, (std::vector<double>{3, 5, 0}));
    EXPECT_EQ(s.objConstant, 2);
    EXPECT_EQ(s.lb, (std::vector<double>{-QVRX_INFINITY, 0, -QVRX_INFINITY}));
    EXPECT_EQ(s.ub, (std::vector<double>{9, QVRX_INFINITY, QVRX_INFINITY}));

    /* Broken files fail with the line and leave the problem as it was. */
    for (const auto &c : {std::make_pair(std::string("NAME x\nROWS\n N c\nCOLUMNS\n    x nosuchrow 1\nENDATA\n"), ""),
                          std::make_pair(std::string("NAME x\nROWS\n N c\nCOLUMNS\n    x c 1\n"), ""),
                          std::make_pair(std::string("Minimize\n obj: x + [ x ^ 2 ] / 2\nEnd\n"), "l"),
                          std::make_pair(std::string("Minimize\n obj: x\nSubject To\n c: x <=\nEnd\n"), "l")}) {
        SCOPED_TRACE(c.first);
        std::ofstream(path("bad")) << c.first;
        EXPECT_EQ(QVRXreadprob(prob, path("bad").c_str(), c.second), QVRX_ERR_FILE);
        EXPECT_EQ(attr(QVRX_IATTR_COLS), 3);
    }
    EXPECT_NE(error().find("line"), std::string::npos);
}

TEST_F(Files, SaveAndRestoreKeepTheWholeState)
{
    /* Wyndor (a maximisation) with a name the files cannot hold, a
     * semi-continuous column, a changed control and its optimal basis. */
    loadWyndor();
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, "x one\0y", 0, 1), 0);
    const int col[] = {1};
    const double limit[] = {1};
    ASSERT_EQ(QVRXchgcoltype(prob, 1, col, "S"), 0);
    ASSERT_EQ(QVRXchgglblimit(prob, 1, col, limit), 0);
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_FEASTOL, 1e-5), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    int rs[3], cs[2];
    ASSERT_EQ(QVRXgetbasis(prob, rs, cs), 0);
    const Snapshot original = snapshot(prob);
    ASSERT_EQ(QVRXsaveas(prob, path("w.svf").c_str()), 0) << error();

    QVRXprob back = nullptr;
    ASSERT_EQ(QVRXcreateprob(&back), 0);
    ASSERT_EQ(QVRXrestore(back, path("w").c_str(), ""), 0);
    expectSame(original, snapshot(back));
    double sense = 0, tol = 0;
    ASSERT_EQ(QVRXgetdblattrib(back, QVRX_DATTR_OBJSENSE, &sense), 0);
    ASSERT_EQ(QVRXgetdblcontrol(back, QVRX_DCTRL_FEASTOL, &tol), 0);
    EXPECT_EQ(sense, -1);
    EXPECT_EQ(tol, 1e-5);
    int brs[3], bcs[2];
    ASSERT_EQ(QVRXgetbasis(back, brs, bcs), 0);
    EXPECT_EQ(std::vector<int>(brs, brs + 3), std::vector<int>(rs, rs + 3));
    EXPECT_EQ(std::vector<int>(bcs, bcs + 2), std::vector<int>(cs, cs + 2));
    ASSERT_EQ(QVRXlpoptimize(back, ""), 0);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 36, 1e-9);

    /* A cut or foreign file fails and leaves the problem as it was. */
    std::string text;
    {
        std::ifstream in(path("w.svf"), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(path("cut.svf"), std::ios::binary) << text.substr(0, text.size() / 2);
    std::ofstream(path("foreign.svf")) << "NAME x\nENDATA\n";
    for (const char *name : {"cut", "foreign", "none"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QVRXrestore(back, path(name).c_str(), ""), QVRX_ERR_FILE);
        int64_t cols = 0;
        ASSERT_EQ(QVRXgetintattrib64(back, QVRX_IATTR_COLS, &cols), 0);
        EXPECT_EQ(cols, 2);
    }
    QVRXdestroyprob(back);
}

} // namespace
