/* The problem store through its exported functions: every change read back
 * the way the Python module reads it, index shifting after deletions,
 * count-then-data with short buffers, names (looked up from several threads
 * while another names rows), refused arguments, loads. */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvrxFixture.h"

namespace {

using Store = QvrxProblem;

std::vector<double> doubles(std::function<int(double *, int, int)> get, int n)
{
    std::vector<double> v(static_cast<size_t>(n), -777);
    EXPECT_EQ(get(v.data(), 0, n - 1), 0);
    return v;
}

/* Rows as (start, column, value) over a whole problem. */
struct Rows {
    std::vector<int64_t> start;
    std::vector<int> cols;
    std::vector<double> vals;
};

Rows rowsOf(QVRXprob prob, int first, int last)
{
    int64_t nz = -1;
    EXPECT_EQ(QVRXgetrows64(prob, nullptr, nullptr, nullptr, 0, &nz, first, last), 0);
    Rows r{std::vector<int64_t>(static_cast<size_t>(last - first + 2)), std::vector<int>(static_cast<size_t>(nz)),
           std::vector<double>(static_cast<size_t>(nz))};
    EXPECT_EQ(QVRXgetrows64(prob, r.start.data(), r.cols.data(), r.vals.data(), nz, &nz, first, last), 0);
    return r;
}

TEST_F(Store, AddedRowsAndColumnsReadBackWithTheirTypesAndRanges)
{
    loadBase();
    /* Two columns: x4 in r0 (5) and r2 (6); x5 with no entries and default bounds. */
    const int64_t cstart[] = {0, 2};
    const int crow[] = {0, 2};
    const double cval[] = {5, 6}, cobj[] = {7, 8}, clb[] = {-1, 0}, cub[] = {1, 1e20};
    ASSERT_EQ(QVRXaddcols64(prob, 2, 2, cobj, cstart, crow, cval, clb, cub), 0);
    /* Three rows of the types the module sends: R, N, L. */
    const int64_t rstart[] = {0, 2, 3};
    const int rcol[] = {0, 5, 4, 3};
    const double rval[] = {1, -1, 2, 9}, rhs[] = {3, 0, 8}, rng[] = {2, 0, 0};
    ASSERT_EQ(QVRXaddrows64(prob, 3, 4, "RNL", rhs, rng, rstart, rcol, rval), 0);

    EXPECT_EQ(attr(QVRX_IATTR_ORIGINALCOLS), 6);
    EXPECT_EQ(attr(QVRX_IATTR_COLS), 6);
    EXPECT_EQ(attr(QVRX_IATTR_ORIGINALROWS), 6);
    EXPECT_EQ(attr(QVRX_IATTR_ELEMS), 7 + 2 + 4);
    EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetobj(prob, v, f, l); }, 6),
              (std::vector<double>{1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetlb(prob, v, f, l); }, 6),
              (std::vector<double>{0, 0, 0, 0, -1, 0}));
    EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetub(prob, v, f, l); }, 6),
              (std::vector<double>{10, 10, 10, 10, 1, 1e20}));
    EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetrhs(prob, v, f, l); }, 6),
              (std::vector<double>{4, 1, 2, 3, 0, 8}));
    /* Ranges: 'R' its own, 'E' 0, every other row infinite. */
    EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetrhsrange(prob, v, f, l); }, 6),
              (std::vector<double>{1e20, 1e20, 0, 2, 1e20, 1e20}));
    char types[7] = {};
    ASSERT_EQ(QVRXgetrowtype(prob, types, 0, 5), 0);
    EXPECT_STREQ(types, "LGERNL");
    const Rows r = rowsOf(prob, 3, 5);
    EXPECT_EQ(r.start, (std::vector<int64_t>{0, 2, 3, 4}));
    EXPECT_EQ(r.cols, (std::vector<int>{0, 5, 4, 3}));
    EXPECT_EQ(r.vals, (std::vector<double>{1, -1, 2, 9}));
    /* The new column 4 by columns: rows 0 and 2 from its own entries, row 4 from the new row. */
    int64_t start[2], nz = 0;
    int rows[3];
    double vals[3];
    ASSERT_EQ(QVRXgetcols64(prob, start, rows, vals, 3, &nz, 4, 4), 0);
    EXPECT_EQ(nz, 3);
    EXPECT_EQ(std::vector<int>(rows, rows + 3), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(std::vector<double>(vals, vals + 3), (std::vector<double>{5, 6, 2}));
    /* New rows and columns are unnamed until named: default names answer. */
    EXPECT_EQ(names(QVRX_NAMES_COLUMNS, 3, 5), (std::vector<std::string>{"x3", "C5", "C6"}));
    EXPECT_EQ(index(QVRX_NAMES_ROWS, "R5"), 4);
}

TEST_F(Store, DeletionsShiftEverythingThatNamesARowOrAColumn)
{
    loadBase();
    /* A set over x1 x2 x3, a quadratic objective over x1..x3, a quadratic
     * row r2 over x2 x3, an indicator on r2 by x3, a second objective. */
    const int64_t sstart[] = {0};
    const int scols[] = {1, 2, 3};
    const double srefs[] = {1, 2, 3};
    ASSERT_EQ(QVRXaddsets64(prob, 1, 3, "1", sstart, scols, srefs), 0);
    const int q1[] = {1, 2, 3}, q2[] = {3, 2, 3};
    const double qv[] = {0.5, 2, 4};
    ASSERT_EQ(QVRXchgmqobj(prob, 3, q1, q2, qv), 0);
    const int r1[] = {2}, r2[] = {3};
    const double rv[] = {6};
    ASSERT_EQ(QVRXaddqmatrix64(prob, 2, 1, r1, r2, rv), 0);
    const int irow[] = {2}, icol[] = {3}, icomp[] = {-1};
    ASSERT_EQ(QVRXsetindicators(prob, 1, irow, icol, icomp), 0);
    const int ocols[] = {0, 3};
    const double ocoef[] = {-1, -4};
    ASSERT_EQ(QVRXaddobj(prob, 2, ocols, ocoef, 1, 0.5), 0);

    /* Delete column x2 (given twice) and row r0. */
    const int dc[] = {2, 2}, dr[] = {0};
    ASSERT_EQ(QVRXdelcols(prob, 2, dc), 0);
    ASSERT_EQ(QVRXdelrows(prob, 1, dr), 0);
    EXPECT_EQ(attr(QVRX_IATTR_COLS), 3);
    EXPECT_EQ(attr(QVRX_IATTR_ROWS), 2);
    EXPECT_EQ(names(QVRX_NAMES_COLUMNS, 0, 2), (std::vector<std::string>{"x0", "x1", "x3"}));
    EXPECT_EQ(names(QVRX_NAMES_ROWS, 0, 1), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(index(QVRX_NAMES_COLUMNS, "x3"), 2);
    EXPECT_LT(index(QVRX_NAMES_COLUMNS, "x2"), 0);
    EXPECT_EQ(index(QVRX_NAMES_ROWS, "r2"), 1);
    /* Rows lost the deleted column: r1 = 3 x0, r2 = x1 + x3. */
    const Rows r = rowsOf(prob, 0, 1);
    EXPECT_EQ(r.start, (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(r.cols, (std::vector<int>{0, 1, 2}));
    /* The set keeps x1 and x3, renumbered, with their reference values. */
    int nent = -1, nsets = -1;
    char settype[1];
    int64_t setstart[2];
    int setcols[2];
    double refval[2];
    ASSERT_EQ(QVRXgetmipentities64(prob, &nent, &nsets, nullptr, nullptr, nullptr, settype, setstart, setcols, refval), 0);
    EXPECT_EQ(nsets, 1);
    EXPECT_EQ(std::vector<int>(setcols, setcols + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::vector<double>(refval, refval + 2), (std::vector<double>{1, 3}));
    /* Quadratic terms of x2 are gone, the rest renumbered. */
    double q = -1;
    ASSERT_EQ(QVRXgetqobj(prob, 1, 2, &q), 0);
    EXPECT_EQ(q, 0.5);
    ASSERT_EQ(QVRXgetqobj(prob, 2, 2, &q), 0);
    EXPECT_EQ(q, 4);
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 2);
    EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), 0); /* r2's only term touched x2 */
    /* The indicator moved with its row and its column. */
    int col = -9, comp = -9;
    ASSERT_EQ(QVRXgetindicators(prob, &col, &comp, 1, 1), 0);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(comp, -1);
    /* The second objective lost x2's place. */
    std::vector<double> o(3);
    ASSERT_EQ(QVRXgetobjn(prob, 1, o.data(), 0, 2), 0);
    EXPECT_EQ(o, (std::vector<double>{-1, 0, -4}));
    /* Deleting the set leaves none; an index outside the sets is refused. */
    const int ds[] = {0};
    ASSERT_EQ(QVRXdelsets(prob, 1, ds), 0);
    EXPECT_EQ(attr(QVRX_IATTR_SETS), 0);
    EXPECT_EQ(QVRXdelsets(prob, 1, ds), QVRX_ERR_ARGUMENT);
}

/* The quadratic objective and a quadratic row under many calls that set
 * and add, in either column order, with reads between some of them: every
 * read gives what applying the changes one at a time gives (a setting
 * replaces, additions sum, an entry that reaches 0 leaves, and a row whose
 * entries all left is no longer quadratic). The calls are long enough to
 * reach the bulk sorts. */
TEST_F(Store, QuadraticChangesReadBackAsAppliedInOrder)
{
    loadBase();
    const int ncols = static_cast<int>(attr(QVRX_IATTR_COLS));
    std::map<std::pair<int, int>, double> objective, row;
    auto apply = [](std::map<std::pair<int, int>, double> &m, int i, int j, double v, bool set) {
        const auto key = std::make_pair(std::min(i, j), std::max(i, j));
        const double now = set ? v : (m.count(key) ? m[key] : 0.0) + v;
        if (now == 0.0) m.erase(key);
        else m[key] = now;
    };
    auto stored = [&](bool isRow) {
        std::map<std::pair<int, int>, double> got;
        for (int i = 0; i < ncols; ++i)
            for (int j = i; j < ncols; ++j) {
                double v = -1;
                EXPECT_EQ(isRow ? QVRXgetqrowcoeff(prob, 1, i, j, &v) : QVRXgetqobj(prob, j, i, &v), 0);
                if (v != 0.0) got[{i, j}] = v;
            }
        return got;
    };
    uint64_t state = 75;
    auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % n);
    };
    for (int call = 0; call < 40; ++call) {
        const int n = call % 3 == 0 ? 700 : 1 + next(20);
        std::vector<int> c1(static_cast<size_t>(n)), c2(static_cast<size_t>(n));
        std::vector<double> v(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            c1[k] = next(static_cast<uint64_t>(ncols));
            c2[k] = next(static_cast<uint64_t>(ncols));
            v[k] = next(5) - 2.0; /* small integers: sums are exact and reach 0 */
        }
        switch (call % 4) {
        case 0:
            ASSERT_EQ(QVRXchgmqobj(prob, n, c1.data(), c2.data(), v.data()), 0);
            for (int k = 0; k < n; ++k) apply(objective, c1[k], c2[k], v[k], true);
            break;
        case 1:
            ASSERT_EQ(QVRXaddqmatrix64(prob, 1, n, c1.data(), c2.data(), v.data()), 0);
            for (int k = 0; k < n; ++k) apply(row, c1[k], c2[k], v[k], false);
            break;
        case 2:
            ASSERT_EQ(QVRXchgqrowcoeff(prob, 1, c1[0], c2[0], v[0]), 0);
            apply(row, c1[0], c2[0], v[0], true);
            break;
        default:
            ASSERT_EQ(QVRXchgqobj(prob, c2[0], c1[0], v[0]), 0);
            apply(objective, c1[0], c2[0], v[0], true);
        }
        if (call % 5 == 4) {
            EXPECT_EQ(stored(false), objective) << "after call " << call;
            EXPECT_EQ(stored(true), row) << "after call " << call;
            EXPECT_EQ(attr(QVRX_IATTR_QELEMS), static_cast<int64_t>(objective.size()));
            EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), row.empty() ? 0 : 1);
        }
    }
    /* Taking the row's entries away again leaves it linear. */
    std::vector<int> c1, c2;
    std::vector<double> v;
    for (const auto &e : row) {
        c1.push_back(e.first.second);
        c2.push_back(e.first.first);
        v.push_back(-e.second);
    }
    ASSERT_FALSE(v.empty());
    ASSERT_EQ(QVRXaddqmatrix64(prob, 1, static_cast<int64_t>(v.size()), c1.data(), c2.data(), v.data()), 0);
    EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), 0);
    /* A copy of the problem reads the same objective. */
    QVRXprob copy = nullptr;
    ASSERT_EQ(QVRXcreateprob(&copy), 0);
    ASSERT_EQ(QVRXcopyprob(copy, prob, "copy"), 0);
    double a = 0, b = 0;
    for (const auto &e : objective) {
        ASSERT_EQ(QVRXgetqobj(copy, e.first.first, e.first.second, &a), 0);
        ASSERT_EQ(QVRXgetqobj(prob, e.first.second, e.first.first, &b), 0);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, e.second);
    }
    QVRXdestroyprob(copy);

    /* Calls far longer than the matrix they change, merged as they go:
     * summed and set in order all the same. */
    const int64_t n = (int64_t(1) << 21) + 5;
    std::vector<int> p1(static_cast<size_t>(n)), p2(static_cast<size_t>(n));
    std::vector<double> w(static_cast<size_t>(n));
    double sums[3] = {0, 0, 0}, last[3] = {0, 0, 0};
    for (int64_t k = 0; k < n; ++k) {
        const int pair = static_cast<int>(k % 3);
        p1[k] = pair == 1 ? 1 : 0;
        p2[k] = pair == 2 ? 2 : 1 - p1[k]; /* (0, 1), (1, 0), (0, 2) */
        w[k] = 0.5 * static_cast<double>(k % 7);
        sums[pair == 2 ? 2 : 0] += w[k];
        last[pair == 2 ? 2 : 0] = w[k];
    }
    ASSERT_EQ(QVRXaddqmatrix64(prob, 2, n, p1.data(), p2.data(), w.data()), 0);
    double got = -1;
    ASSERT_EQ(QVRXgetqrowcoeff(prob, 2, 1, 0, &got), 0);
    EXPECT_EQ(got, sums[0]);
    ASSERT_EQ(QVRXgetqrowcoeff(prob, 2, 0, 2, &got), 0);
    EXPECT_EQ(got, sums[2]);
    ASSERT_EQ(QVRXchgmqobj64(prob, n, p1.data(), p2.data(), w.data()), 0);
    ASSERT_EQ(QVRXgetqobj(prob, 0, 1, &got), 0);
    EXPECT_EQ(got, last[0]);
    ASSERT_EQ(QVRXgetqobj(prob, 2, 0, &got), 0);
    EXPECT_EQ(got, last[2]);
}

TEST_F(Store, ChangesReadBackAsSet)
{
    loadBase();
    struct Case {
        const char *what;
        std::function<int()> change;
        std::function<void()> check;
    } cases[] = {
        {"coefficient", [&] { return QVRXchgcoef(prob, 0, 3, 2.5); },
         [&] {
             double v = 0;
             ASSERT_EQ(QVRXgetcoef(prob, 0, 3, &v), 0);
             EXPECT_EQ(v, 2.5);
             EXPECT_EQ(attr(QVRX_IATTR_ELEMS), 8);
         }},
        {"coefficient set to zero leaves the read-backs", [&] { return QVRXchgcoef(prob, 0, 3, 0.0); },
         [&] {
             EXPECT_EQ(attr(QVRX_IATTR_ELEMS), 7);
             EXPECT_EQ(rowsOf(prob, 0, 0).cols, (std::vector<int>{0, 1}));
         }},
        {"bounds", [&] {
             const int c[] = {1, 2, 3};
             const char t[] = {'L', 'U', 'B'};
             const double v[] = {-5, 7, 3};
             return QVRXchgbounds(prob, 3, c, t, v);
         },
         [&] {
             EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetlb(prob, v, f, l); }, 4),
                       (std::vector<double>{0, -5, 0, 3}));
             EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetub(prob, v, f, l); }, 4),
                       (std::vector<double>{10, 10, 7, 3}));
         }},
        {"binary column type clamps its bounds", [&] {
             const int c[] = {0, 1};
             return QVRXchgcoltype(prob, 2, c, "BI");
         },
         [&] {
             char t[4];
             ASSERT_EQ(QVRXgetcoltype(prob, t, 0, 3), 0);
             EXPECT_EQ(std::string(t, 4), "BICC");
             EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetub(prob, v, f, l); }, 4)[0], 1);
             EXPECT_EQ(attr(QVRX_IATTR_MIPENTS), 2);
         }},
        {"right-hand sides and a range on a 'G' row keep its lower side", [&] {
             const int r[] = {0, 1};
             const double b[] = {9, 1};
             if (int rc = QVRXchgrhs(prob, 2, r, b)) return rc;
             const int g[] = {1};
             const double w[] = {4};
             return QVRXchgrhsrange(prob, 1, g, w);
         },
         [&] {
             EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetrhs(prob, v, f, l); }, 3),
                       (std::vector<double>{9, 5, 2}));
             char t[3];
             ASSERT_EQ(QVRXgetrowtype(prob, t, 0, 2), 0);
             EXPECT_EQ(std::string(t, 3), "LRE");
         }},
        {"row types", [&] {
             const int r[] = {0, 2};
             return QVRXchgrowtype(prob, 2, r, "GN");
         },
         [&] {
             char t[3];
             ASSERT_EQ(QVRXgetrowtype(prob, t, 0, 2), 0);
             EXPECT_EQ(std::string(t, 3), "GGN");
         }},
        {"objective and its constant on column -1", [&] {
             const int c[] = {-1, 2};
             const double v[] = {-4, 0.5};
             return QVRXchgobj(prob, 2, c, v);
         },
         [&] {
             EXPECT_EQ(doubles([&](double *v, int f, int l) { return QVRXgetobj(prob, v, f, l); }, 4)[2], 0.5);
             double rhs = 0;
             ASSERT_EQ(QVRXgetobjdblcontrol(prob, 0, QVRX_OBJCTRL_RHS, &rhs), 0);
             EXPECT_EQ(rhs, 4); /* the stored -4 is the constant 4 */
         }},
        {"objective sense", [&] { return QVRXchgobjsense(prob, -1); },
         [&] {
             double s = 0;
             ASSERT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_OBJSENSE, &s), 0);
             EXPECT_EQ(s, -1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadBase();
        ASSERT_EQ(c.change(), 0) << error();
        c.check();
    }
}

TEST_F(Store, RefusedArgumentsLeaveTheProblemAndSayWhy)
{
    loadBase();
    const int badCol[] = {4}, badRow[] = {3}, one[] = {0};
    const double v[] = {1};
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *text;
    } cases[] = {
        {"column outside", [&] { return QVRXchgobj(prob, 1, badCol, v); }, "QVRXchgobj: column 4 is out of range"},
        {"row outside", [&] { return QVRXchgrhs(prob, 1, badRow, v); }, "QVRXchgrhs: row 3 is out of range"},
        {"bound letter", [&] { return QVRXchgbounds(prob, 1, one, "X", v); }, "unknown type 'X'"},
        {"row type", [&] { return QVRXchgrowtype(prob, 1, one, "Q"); }, "('Q') is unknown"},
        {"negative range", [&] {
             const double neg[] = {-1};
             return QVRXchgrhsrange(prob, 1, one, neg);
         },
         "is not a nonnegative number"},
        {"limit of a continuous column", [&] { return QVRXchgglblimit(prob, 1, one, v); }, "takes no limit"},
        {"duplicate entry in a new row", [&] {
             const int64_t s[] = {0};
             const int c[] = {1, 1};
             const double w[] = {1, 2}, b[] = {0};
             return QVRXaddrows64(prob, 1, 2, "L", b, nullptr, s, c, w);
         },
         "has two entries in column 1"},
        {"unknown attribute", [&] {
             int64_t x = 0;
             return QVRXgetintattrib64(prob, 9999, &x);
         },
         "9999 is not an integer attribute"},
        {"unknown control", [&] { return QVRXsetintcontrol(prob, 9999, 1); }, "9999 is not a control"},
        {"objective beyond the next one", [&] { return QVRXchgobjn(prob, 2, 1, one, v); }, "objective 2 is out of range"},
        {"only objective deleted", [&] { return QVRXdelobj(prob, 0); }, "cannot be deleted"},
        {"name type", [&] {
             int i = 0;
             return QVRXgetindex(prob, 4, "x", &i);
         },
         "the name type 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), QVRX_ERR_ARGUMENT);
        EXPECT_NE(error().find(c.text), std::string::npos) << error();
    }
    /* Nothing of the store changed. */
    EXPECT_EQ(attr(QVRX_IATTR_COLS), 4);
    EXPECT_EQ(attr(QVRX_IATTR_ROWS), 3);
    EXPECT_EQ(doubles([&](double *w, int f, int l) { return QVRXgetrhs(prob, w, f, l); }, 3),
              (std::vector<double>{4, 1, 2}));
}

/* Look-ups of names on four threads while a fifth names the rows one by
 * one: each look-up answers the row or no row, never another row, and
 * after the last name every row is found under its own. Five rounds, the
 * names taken away (made empty) between them. */
TEST_F(Store, NamesAreLookedUpFromSeveralThreadsWhileAnotherNamesRows)
{
    const int m = 400;
    const std::vector<char> types(m, 'L');
    const std::vector<double> rhs(m, 1.0);
    const std::vector<int64_t> start(m, 0);
    ASSERT_EQ(QVRXaddrows64(prob, m, 0, types.data(), rhs.data(), nullptr, start.data(), nullptr, nullptr), 0)
        << error();
    const std::vector<char> unnamed(m, '\0');
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, unnamed.data(), 0, m - 1), 0) << error();
        std::atomic<bool> named{false};
        std::mutex lock;
        std::vector<std::string> wrong;
        std::thread writer([&] {
            for (int k = 0; k < m; ++k) {
                const std::string name = "r" + std::to_string(k);
                if (QVRXaddnames(prob, QVRX_NAMES_ROWS, name.c_str(), k, k) != 0) {
                    const std::lock_guard<std::mutex> hold(lock);
                    wrong.push_back("naming " + name + " failed");
                }
            }
            named = true;
        });
        auto reader = [&](int seed) {
            for (int64_t t = 0; !named || t < 1000; ++t) {
                const int k = static_cast<int>((seed * 101 + t * 37) % m);
                const std::string name = "r" + std::to_string(k);
                int index = -2;
                char text[32] = {0};
                int bytes = 0;
                const int rc = QVRXgetindex(prob, QVRX_NAMES_ROWS, name.c_str(), &index);
                const int rcList = QVRXgetnamelist(prob, QVRX_NAMES_ROWS, text, sizeof text, &bytes, k, k);
                const std::string listed = text;
                if (rc != 0 || (index != k && index != -1) || rcList != 0 ||
                    (listed != name && listed != "R" + std::to_string(k + 1))) {
                    const std::lock_guard<std::mutex> hold(lock);
                    wrong.push_back(name + " at " + std::to_string(index) + ", listed as " + listed);
                }
            }
        };
        std::vector<std::thread> readers;
        for (int s = 0; s < 4; ++s) readers.emplace_back(reader, s);
        writer.join();
        for (std::thread &t : readers) t.join();
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();
        for (int k = 0; k < m; ++k) {
            int index = -2;
            ASSERT_EQ(QVRXgetindex(prob, QVRX_NAMES_ROWS, ("r" + std::to_string(k)).c_str(), &index), 0);
            ASSERT_EQ(index, k);
        }
    }
}

} // namespace
