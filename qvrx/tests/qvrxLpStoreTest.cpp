/* Rows and columns added one call at a time: the problem they make is the
 * one a single batch makes, and every query, change, copy, file and solve
 * between the additions sees all of them. */
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvrxSnapshot.h"

namespace {

using LpStore = QvrxProblem;

/* The matrix in compressed form, by rows or by columns. */
struct Packed {
    std::vector<int64_t> start;
    std::vector<int> index;
    std::vector<double> value;
    bool operator==(const Packed &o) const { return start == o.start && index == o.index && value == o.value; }
};

Packed packed(QVRXprob prob, bool byRows)
{
    Packed p;
    int64_t count = 0, nz = 0;
    EXPECT_EQ(QVRXgetintattrib64(prob, byRows ? QVRX_IATTR_ROWS : QVRX_IATTR_COLS, &count), 0);
    if (count == 0) return p;
    auto get = byRows ? QVRXgetrows64 : QVRXgetcols64;
    const int last = static_cast<int>(count) - 1;
    EXPECT_EQ(get(prob, nullptr, nullptr, nullptr, 0, &nz, 0, last), 0);
    p.start.resize(static_cast<size_t>(count) + 1);
    p.index.resize(static_cast<size_t>(nz));
    p.value.resize(static_cast<size_t>(nz));
    EXPECT_EQ(get(prob, p.start.data(), p.index.data(), p.value.data(), nz, &nz, 0, last), 0);
    return p;
}

void expectSameProblem(QVRXprob a, QVRXprob b)
{
    const Snapshot sa = snapshot(a), sb = snapshot(b);
    EXPECT_EQ(sa.rows, sb.rows);
    EXPECT_EQ(sa.cols, sb.cols);
    EXPECT_EQ(sa.nz, sb.nz);
    EXPECT_EQ(sa.lb, sb.lb);
    EXPECT_EQ(sa.ub, sb.ub);
    EXPECT_EQ(sa.obj, sb.obj);
    EXPECT_EQ(sa.rhs, sb.rhs);
    EXPECT_EQ(sa.rng, sb.rng);
    EXPECT_EQ(sa.rowTypes, sb.rowTypes);
    EXPECT_EQ(sa.colTypes, sb.colTypes);
    EXPECT_EQ(sa.rowNames, sb.rowNames);
    EXPECT_EQ(sa.colNames, sb.colNames);
    EXPECT_TRUE(packed(a, true) == packed(b, true));
    EXPECT_TRUE(packed(a, false) == packed(b, false));
}

/* The names of a kind, NUL-separated as QVRXaddnames takes them. */
std::string nameBuffer(const std::vector<std::string> &names, size_t first, size_t last)
{
    std::string out;
    for (size_t k = first; k <= last; ++k) out += names[k] + '\0';
    return out;
}

double lpObjective(QVRXprob prob, int *iterations = nullptr)
{
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    double v = 0;
    EXPECT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_LPOBJVAL, &v), 0);
    if (iterations != nullptr) {
        EXPECT_EQ(QVRXgetintattrib(prob, QVRX_IATTR_SIMPLEXITER, iterations), 0);
    }
    return v;
}

class OneAtATime : public LpStore {
protected:
    void SetUp() override
    {
        LpStore::SetUp();
        ASSERT_EQ(QVRXcreateprob(&batch), 0);
        ASSERT_EQ(QVRXreadprob(batch, (kSamples + "afiro.mps").c_str(), ""), 0);
        s = snapshot(batch);
        rows = packed(batch, true);
        cols = packed(batch, false);
    }
    void TearDown() override
    {
        QVRXdestroyprob(batch);
        LpStore::TearDown();
    }
    /* Row i of the batch as a call of its own (its entries included). */
    void addRow(int i, bool withEntries)
    {
        const size_t k = static_cast<size_t>(i);
        const int64_t from = rows.start[k], to = rows.start[k + 1];
        const int64_t start = 0;
        const double rhs = s.rhs[k], rng = s.rowTypes[k] == 'R' ? s.rng[k] : 0.0;
        ASSERT_EQ(QVRXaddrows64(prob, 1, withEntries ? to - from : 0, &s.rowTypes[k], &rhs, &rng, &start,
                                rows.index.data() + from, rows.value.data() + from),
                  0)
            << error();
        const std::string name = nameBuffer(s.rowNames, k, k);
        ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, name.c_str(), i, i), 0) << error();
    }
    void addColumn(int j, bool withEntries)
    {
        const size_t k = static_cast<size_t>(j);
        const int64_t from = cols.start[k], to = cols.start[k + 1];
        const int64_t start = 0;
        ASSERT_EQ(QVRXaddcols64(prob, 1, withEntries ? to - from : 0, &s.obj[k], &start, cols.index.data() + from,
                                cols.value.data() + from, &s.lb[k], &s.ub[k]),
                  0)
            << error();
        const std::string name = nameBuffer(s.colNames, k, k);
        ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, name.c_str(), j, j), 0) << error();
    }

    QVRXprob batch = nullptr;
    Snapshot s;
    Packed rows, cols;
};

TEST_F(OneAtATime, RowsAndColumnsMakeTheProblemOfOneBatch)
{
    /* Two orders of single calls: a column whenever a row needs it, then
     * the row with its entries; and every row empty, then each column with
     * its entries (each in a row still waiting for Clp). */
    int itBatch = 0;
    EXPECT_NEAR(lpObjective(batch, &itBatch), -464.7531428571, 1e-6); /* clp's optimum of afiro */
    for (bool rowWise : {true, false}) {
        SCOPED_TRACE(rowWise ? "rows with their entries" : "columns with their entries");
        ASSERT_EQ(QVRXloadlp64(prob, "single", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
                  0);
        const int m = static_cast<int>(s.rows), n = static_cast<int>(s.cols);
        if (rowWise) {
            int added = 0;
            for (int i = 0; i < m; ++i) {
                for (int64_t e = rows.start[static_cast<size_t>(i)]; e < rows.start[static_cast<size_t>(i) + 1]; ++e)
                    while (added <= rows.index[static_cast<size_t>(e)]) addColumn(added++, false);
                addRow(i, true);
            }
            while (added < n) addColumn(added++, false);
        } else {
            for (int i = 0; i < m; ++i) addRow(i, false);
            for (int j = 0; j < n; ++j) addColumn(j, true);
        }
        expectSameProblem(prob, batch);
        /* The same solve: Clp holds the same model either way. */
        int itSingle = 0;
        EXPECT_NEAR(lpObjective(prob, &itSingle), -464.7531428571, 1e-6);
        EXPECT_EQ(itSingle, itBatch);
    }
}

TEST_F(LpStore, QueriesChangesAndSolvesBetweenAdditionsSeeEveryAddition)
{
    /* max 3x + 5y: x <= 4, 2y <= 12, 3x + 2y <= 18 has the optimum 36. */
    loadWyndor();
    const int64_t start = 0;
    const int xy[] = {0, 1};
    const double ones[] = {1, 1}, seven = 7, none = 0;
    /* x + y <= 7 cuts it to 33 at (1, 6): 3x + 2y <= 18 and y <= 6 leave
     * x <= 2, the new row x <= 1. */
    ASSERT_EQ(QVRXaddrows64(prob, 1, 2, "L", &seven, &none, &start, xy, ones), 0);
    EXPECT_EQ(attr(QVRX_IATTR_ROWS), 4);
    EXPECT_EQ(attr(QVRX_IATTR_ELEMS), 4 + 2);
    EXPECT_DOUBLE_EQ(lpObjective(prob), 33);

    /* A new column z (objective 1, entry 1 in the new row, bounds [0, 10])
     * changed while it waits: objective 4, upper bound 3, then binary,
     * which leaves its bounds [0, 1]. */
    const int row3 = 3;
    const double one = 1, three = 3, four = 4, zero = 0, ten = 10;
    ASSERT_EQ(QVRXaddcols64(prob, 1, 1, &one, &start, &row3, &one, &zero, &ten), 0);
    const int z = 2;
    ASSERT_EQ(QVRXchgobj(prob, 1, &z, &four), 0);
    ASSERT_EQ(QVRXchgbounds(prob, 1, &z, "U", &three), 0);
    ASSERT_EQ(QVRXchgcoltype(prob, 1, &z, "B"), 0);
    double lb = -1, ub = -1;
    ASSERT_EQ(QVRXgetlb(prob, &lb, 2, 2), 0);
    ASSERT_EQ(QVRXgetub(prob, &ub, 2, 2), 0);
    EXPECT_EQ(std::make_pair(lb, ub), std::make_pair(0.0, 1.0));
    /* A waiting row z <= 2, changed to z <= 0.5 before it reaches Clp. */
    const double two = 2;
    ASSERT_EQ(QVRXaddrows64(prob, 1, 1, "L", &two, &none, &start, &z, &one), 0);
    const int row4 = 4;
    const double half = 0.5;
    ASSERT_EQ(QVRXchgrhs(prob, 1, &row4, &half), 0);
    /* The relaxation: y = 6 as before; of x + z <= 1, z (4 a unit) takes
     * its 0.5 and x (3 a unit) the rest: 1.5 + 30 + 2. */
    EXPECT_DOUBLE_EQ(lpObjective(prob), 33.5);
    double x[3];
    ASSERT_EQ(QVRXgetlpsol(prob, x, nullptr, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], 6);
    EXPECT_DOUBLE_EQ(x[2], 0.5);

    /* Rows still waiting are deleted, copied and written like any other. */
    const double eight = 8;
    ASSERT_EQ(QVRXaddrows64(prob, 1, 2, "L", &eight, &none, &start, xy, ones), 0); /* row 5 */
    ASSERT_EQ(QVRXaddrows64(prob, 1, 1, "G", &zero, &none, &start, &z, &one), 0);  /* row 6 */
    const int row5 = 5;
    ASSERT_EQ(QVRXdelrows(prob, 1, &row5), 0);
    EXPECT_EQ(attr(QVRX_IATTR_ROWS), 6);
    QVRXprob copy = nullptr;
    ASSERT_EQ(QVRXcreateprob(&copy), 0);
    ASSERT_EQ(QVRXaddrows64(prob, 1, 1, "L", &one, &none, &start, &z, &one), 0); /* row 6, waiting */
    ASSERT_EQ(QVRXcopyprob(copy, prob, "copy"), 0);
    expectSameProblem(copy, prob);
    char dir[] = "/tmp/qvrxLpStoreXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string mps = std::string(dir) + "/waiting.mps";
    ASSERT_EQ(QVRXaddrows64(prob, 1, 2, "L", &three, &none, &start, xy, ones), 0); /* row 7, waiting */
    ASSERT_EQ(QVRXwriteprob(prob, mps.c_str(), ""), 0) << error();
    ASSERT_EQ(QVRXreadprob(copy, mps.c_str(), ""), 0);
    EXPECT_EQ(packed(copy, true), packed(prob, true));
    std::filesystem::remove_all(dir);
    QVRXdestroyprob(copy);
}

TEST_F(LpStore, ThreadsReadingWaitingRowsSeeThemAll)
{
    /* Reading never excluded a second reader: two threads that both need
     * the matrix hand the waiting rows over once between them. */
    loadWyndor();
    const int64_t start = 0;
    const int xy[] = {0, 1};
    const double ones[] = {1, 1}, none = 0;
    for (int k = 0; k < 200; ++k) {
        const double rhs = 100 + k;
        ASSERT_EQ(QVRXaddrows64(prob, 1, 2, "L", &rhs, &none, &start, xy, ones), 0);
    }
    int64_t elems[2] = {-1, -1};
    std::thread a([&] { QVRXgetintattrib64(prob, QVRX_IATTR_ELEMS, &elems[0]); });
    std::thread b([&] { QVRXgetintattrib64(prob, QVRX_IATTR_ELEMS, &elems[1]); });
    a.join();
    b.join();
    EXPECT_EQ(elems[0], 4 + 400);
    EXPECT_EQ(elems[1], 4 + 400);
    EXPECT_EQ(attr(QVRX_IATTR_ROWS), 203);
}

TEST_F(LpStore, ABatchIsCheckedEntryByEntryInItsOrder)
{
    /* A long row is searched for a repeated column by sorting, a short one
     * pair by pair: either way the first entry that repeats an earlier one
     * is named, and an entry out of range before it comes first. */
    loadWyndor();
    struct Case {
        std::vector<int> cols;
        const char *message;
    };
    const int n = 60; /* the columns once 58 are added to Wyndor's 2 */
    std::vector<double> obj(n - 2, 0.0), lb(n - 2, 0.0), ub(n - 2, 1.0);
    std::vector<int64_t> starts(n - 2, 0);
    ASSERT_EQ(QVRXaddcols64(prob, n - 2, 0, obj.data(), starts.data(), nullptr, nullptr, lb.data(), ub.data()), 0);
    std::vector<int> distinct(40);
    for (int k = 0; k < 40; ++k) distinct[static_cast<size_t>(k)] = k;
    auto with = [&](std::initializer_list<std::pair<int, int>> changes) {
        std::vector<int> c = distinct;
        for (auto [at, col] : changes) c[static_cast<size_t>(at)] = col;
        return c;
    };
    const std::vector<Case> cases = {
        {{1, 0, 1}, "new row 0 has two entries in column 1"},
        {with({{20, 7}, {30, 3}}), "new row 0 has two entries in column 7"},
        /* Column 25 repeats at entry 25, before column 3 repeats at 30. */
        {with({{12, 25}, {30, 3}}), "new row 0 has two entries in column 25"},
        {with({{10, n}, {20, 7}}), "new row 0 names column 60, outside 0..59"},
        {with({{30, 7}, {35, -1}}), "new row 0 has two entries in column 7"},
        {with({{25, 5}, {26, 5}}), "new row 0 has two entries in column 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<double> vals(c.cols.size(), 1.0);
        const int64_t start = 0;
        const double rhs = 1;
        EXPECT_EQ(QVRXaddrows64(prob, 1, static_cast<int64_t>(c.cols.size()), "L", &rhs, nullptr, &start,
                                c.cols.data(), vals.data()),
                  QVRX_ERR_ARGUMENT);
        EXPECT_NE(error().find(c.message), std::string::npos) << error();
        EXPECT_EQ(attr(QVRX_IATTR_ROWS), 3);
    }
    /* Forty distinct columns are one row. */
    const std::vector<double> vals(40, 1.0);
    const int64_t start = 0;
    const double rhs = 1;
    ASSERT_EQ(QVRXaddrows64(prob, 1, 40, "L", &rhs, nullptr, &start, distinct.data(), vals.data()), 0);
    EXPECT_EQ(attr(QVRX_IATTR_ELEMS), 4 + 40);
}

} // namespace
