/* Count-then-data queries with short buffers, quadratic data, multiple
 * objectives, whole-problem loads, names, copies, last-error texts and the
 * functions this library does not provide yet. */
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "qvrxFixture.h"

namespace {

using Queries = QvrxProblem;

TEST_F(Queries, ShortBuffersGetTheFirstEntriesTheTrueStartsAndTheTotal)
{
    loadBase();
    /* Columns 0..2 hold 6 entries; a buffer of 3 gets the first three. */
    int64_t start[4] = {-1, -1, -1, -1}, nz = -1;
    int rows[5] = {-1, -1, -1, -1, -1};
    double vals[5] = {-1, -1, -1, -1, -1};
    ASSERT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 0, 2), 0);
    EXPECT_EQ(nz, 6);
    ASSERT_EQ(QVRXgetcols64(prob, start, rows, vals, 3, &nz, 0, 2), 0);
    EXPECT_EQ(nz, 6);
    EXPECT_EQ(std::vector<int64_t>(start, start + 4), (std::vector<int64_t>{0, 2, 4, 6}));
    EXPECT_EQ(std::vector<int>(rows, rows + 5), (std::vector<int>{0, 1, 0, -1, -1}));
    EXPECT_EQ(std::vector<double>(vals, vals + 5), (std::vector<double>{1, 3, 2, -1, -1}));
    /* The same for rows and for the quadratic objective (both triangles). */
    std::fill(rows, rows + 5, -1);
    ASSERT_EQ(QVRXgetrows64(prob, start, rows, vals, 1, &nz, 1, 2), 0);
    EXPECT_EQ(nz, 5);
    EXPECT_EQ(std::vector<int64_t>(start, start + 3), (std::vector<int64_t>{0, 2, 5}));
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], -1);
    const int q1[] = {0, 1}, q2[] = {1, 1};
    const double qv[] = {3, 8};
    ASSERT_EQ(QVRXchgmqobj64(prob, 2, q1, q2, qv), 0);
    int64_t qstart[3], qnz = -1;
    int qcol[4] = {-1, -1, -1, -1};
    double qval[4] = {-1, -1, -1, -1};
    ASSERT_EQ(QVRXgetmqobj64(prob, qstart, qcol, qval, 2, &qnz, 0, 1), 0);
    EXPECT_EQ(qnz, 3); /* (1,0) in column 0; (0,1) and (1,1) in column 1 */
    EXPECT_EQ(std::vector<int64_t>(qstart, qstart + 3), (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(std::vector<int>(qcol, qcol + 4), (std::vector<int>{1, 0, -1, -1}));
    EXPECT_EQ(std::vector<double>(qval, qval + 4), (std::vector<double>{3, 3, -1, -1}));
    int qn32 = -1;
    ASSERT_EQ(QVRXgetmqobj(prob, nullptr, nullptr, nullptr, 0, &qn32, 0, 1), 0);
    EXPECT_EQ(qn32, 3);
    /* An empty range reports nothing; a range outside fails. */
    ASSERT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 2, 1), 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 0, 4), QVRX_ERR_ARGUMENT);
}

TEST_F(Queries, QuadraticRowsAndObjectiveFollowTheirConventions)
{
    loadBase();
    /* Entries summed into row 1's matrix, given in either triangle. */
    const int a[] = {0, 2, 0}, b[] = {2, 0, 0};
    const double v[] = {1, 0.5, 4};
    ASSERT_EQ(QVRXaddqmatrix64(prob, 1, 3, a, b, v), 0);
    double c = 0;
    ASSERT_EQ(QVRXgetqrowcoeff(prob, 1, 2, 0, &c), 0);
    EXPECT_EQ(c, 1.5);
    int n = -1;
    ASSERT_EQ(QVRXgetqrowqmatrixtriplets(prob, 1, &n, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(n, 2);
    int c1[2], c2[2];
    double cv[2];
    ASSERT_EQ(QVRXgetqrowqmatrixtriplets(prob, 1, &n, c1, c2, cv), 0);
    EXPECT_EQ(c1[0], 0);
    EXPECT_EQ(c2[0], 0);
    EXPECT_EQ(cv[0], 4);
    EXPECT_EQ(c2[1], 2);
    EXPECT_EQ(cv[1], 1.5);
    ASSERT_EQ(QVRXchgqrowcoeff(prob, 1, 0, 0, 0.0), 0); /* zero removes the entry */
    int start[4], cols[4], nq = -1;
    double vals[4];
    ASSERT_EQ(QVRXgetqrowqmatrix(prob, 1, start, cols, vals, 4, &nq, 0, 2), 0);
    EXPECT_EQ(nq, 2);
    EXPECT_EQ(std::vector<int>(start, start + 4), (std::vector<int>{0, 1, 1, 2}));
    int qrows[2], nrows = -1;
    ASSERT_EQ(QVRXgetqrows(prob, &nrows, qrows), 0);
    EXPECT_EQ(nrows, 1);
    EXPECT_EQ(qrows[0], 1);
    /* The objective: chgqobj sets, delqmatrix(-1) clears it; a row's matrix goes by its row. */
    ASSERT_EQ(QVRXchgqobj(prob, 3, 1, 2.0), 0);
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 1);
    ASSERT_EQ(QVRXdelqmatrix(prob, -1), 0);
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 0);
    ASSERT_EQ(QVRXdelqmatrix(prob, 1), 0);
    EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), 0);
    EXPECT_EQ(QVRXdelqmatrix(prob, 3), QVRX_ERR_ARGUMENT);
}

TEST_F(Queries, MultipleObjectivesCarryTheirOwnControls)
{
    loadBase();
    EXPECT_EQ(attr(QVRX_IATTR_OBJECTIVES), 1);
    EXPECT_EQ(attr(QVRX_IATTR_OBJNZS), 4);
    const int cols[] = {1};
    const double coef[] = {5};
    ASSERT_EQ(QVRXaddobj(prob, 1, cols, coef, 3, 0.25), 0);
    ASSERT_EQ(QVRXchgobjn(prob, 2, 1, cols, coef), 0); /* the next index adds one */
    EXPECT_EQ(attr(QVRX_IATTR_OBJECTIVES), 3);
    int prio = -1;
    double w = 0;
    ASSERT_EQ(QVRXgetobjintcontrol(prob, 1, QVRX_OBJCTRL_PRIORITY, &prio), 0);
    ASSERT_EQ(QVRXgetobjdblcontrol(prob, 1, QVRX_OBJCTRL_WEIGHT, &w), 0);
    EXPECT_EQ(prio, 3);
    EXPECT_EQ(w, 0.25);
    ASSERT_EQ(QVRXgetobjdblcontrol(prob, 2, QVRX_OBJCTRL_WEIGHT, &w), 0);
    EXPECT_EQ(w, 1.0);
    ASSERT_EQ(QVRXsetobjdblcontrol(prob, 1, QVRX_OBJCTRL_RHS, 7.0), 0);
    /* Deleting objective 0 moves objective 1 into its place, constant included. */
    ASSERT_EQ(QVRXdelobj(prob, 0), 0);
    EXPECT_EQ(attr(QVRX_IATTR_OBJECTIVES), 2);
    std::vector<double> obj(4);
    ASSERT_EQ(QVRXgetobj(prob, obj.data(), 0, 3), 0);
    EXPECT_EQ(obj, (std::vector<double>{0, 5, 0, 0}));
    double rhs = 0;
    ASSERT_EQ(QVRXgetobjdblcontrol(prob, 0, QVRX_OBJCTRL_RHS, &rhs), 0);
    EXPECT_EQ(rhs, 7.0);
    ASSERT_EQ(QVRXgetobjintcontrol(prob, 0, QVRX_OBJCTRL_PRIORITY, &prio), 0);
    EXPECT_EQ(prio, 3);
    EXPECT_EQ(QVRXgetobjintcontrol(prob, 0, QVRX_OBJCTRL_WEIGHT, &prio), QVRX_ERR_ARGUMENT);
}

TEST_F(Queries, WholeProblemLoadsKeepEveryGroupAndRefuseAtomically)
{
    /* Three columns, two rows; x0 integer, x1 semi-continuous with limit 2,
     * one SOS2 over x1 x2; a quadratic objective and a quadratic row 1. */
    const double rhs[] = {4, 1}, obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {5, 5, 5}, val[] = {1, 1, 1};
    const int64_t start[] = {0, 1, 2, 3};
    const int rowind[] = {0, 0, 1};
    const int qc1[] = {0}, qc2[] = {2}, qrow[] = {1}, rq1[] = {1}, rq2[] = {1};
    const double qv[] = {2}, rqv[] = {3};
    const int64_t nrq[] = {1};
    const char coltype[] = {'I', 'S'};
    const int entind[] = {0, 1};
    const double limit[] = {0, 2};
    const int64_t setstart[] = {0, 2};
    const int setind[] = {1, 2};
    const double refval[] = {1, 2};
    ASSERT_EQ(QVRXloadmiqcqp64(prob, "mix", 3, 2, "LG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 1,
                               qc1, qc2, qv, 1, qrow, nrq, rq1, rq2, rqv, 2, 1, coltype, entind, limit, "2", setstart,
                               setind, refval),
              0)
        << error();
    int nent = -1, nsets = -1;
    char types[2], stype[1];
    int cols[2], scols[2];
    double lim[2], refs[2];
    int64_t sstart[2];
    ASSERT_EQ(QVRXgetmipentities64(prob, &nent, &nsets, types, cols, lim, stype, sstart, scols, refs), 0);
    EXPECT_EQ(nent, 2);
    EXPECT_EQ(std::string(types, 2), "IS");
    EXPECT_EQ(lim[1], 2);
    EXPECT_EQ(nsets, 1);
    EXPECT_EQ(stype[0], '2');
    EXPECT_EQ(std::vector<int>(scols, scols + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(attr(QVRX_IATTR_SETMEMBERS), 2);
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_MIPENTS), 2);
    char name[16];
    ASSERT_EQ(attr(QVRX_IATTR_PROBNAMELENGTH), 4);
    ASSERT_EQ(QVRXgetprobname(prob, name), 0);
    EXPECT_STREQ(name, "mix");

    /* Refused loads leave the loaded problem whole: a set member outside,
     * an entity type 'C', a quadratic row outside. */
    const int badSet[] = {1, 3};
    EXPECT_EQ(QVRXloadmip64(prob, "bad", 3, 2, "LG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 0, 1,
                            nullptr, nullptr, nullptr, "1", setstart, badSet, refval),
              QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRXloadmip64(prob, "bad", 3, 2, "LG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 1, 0,
                            "C", entind, nullptr, nullptr, nullptr, nullptr, nullptr),
              QVRX_ERR_ARGUMENT);
    const int badRow[] = {2};
    EXPECT_EQ(QVRXloadqcqp64(prob, "bad", 3, 2, "LG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, -1,
                             nullptr, nullptr, nullptr, 1, badRow, nrq, rq1, rq2, rqv),
              QVRX_ERR_ARGUMENT);
    EXPECT_EQ(attr(QVRX_IATTR_SETS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_QCONSTRAINTS), 1);
    ASSERT_EQ(QVRXgetprobname(prob, name), 0);
    EXPECT_STREQ(name, "mix");
    /* The empty named problem the module starts from: no arrays at all. */
    ASSERT_EQ(QVRXloadlp(prob, "empty", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    EXPECT_EQ(attr(QVRX_IATTR_COLS) + attr(QVRX_IATTR_ROWS) + attr(QVRX_IATTR_SETS), 0);
    int64_t nz = -1;
    EXPECT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 0, -1), 0);
    EXPECT_EQ(nz, 0);
}

TEST_F(Queries, NamesComeInBlocksListsAndLookups)
{
    loadBase();
    /* A long column name widens every name's slot in QVRXgetnames. */
    const char longName[] = "a_column_name_of_twenty";
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, longName, 2, 2), 0);
    EXPECT_EQ(attr(QVRX_IATTR_NAMELENGTH), 3);
    const size_t stride = 8 * 3 + 1;
    std::vector<char> block(4 * stride, '#');
    ASSERT_EQ(QVRXgetnames(prob, QVRX_NAMES_COLUMNS, block.data(), 0, 3), 0);
    EXPECT_STREQ(block.data() + 1 * stride, "x1");
    EXPECT_STREQ(block.data() + 2 * stride, longName);
    EXPECT_STREQ(block.data() + 3 * stride, "x3");
    /* The list asks for its size first; a buffer one byte short fails and says the size. */
    int bytes = 0;
    ASSERT_EQ(QVRXgetnamelist(prob, QVRX_NAMES_ROWS, nullptr, 0, &bytes, 0, 2), 0);
    EXPECT_EQ(bytes, 9);
    std::vector<char> buf(8, '#');
    EXPECT_EQ(QVRXgetnamelist(prob, QVRX_NAMES_ROWS, buf.data(), 8, &bytes, 0, 2), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(bytes, 9);
    EXPECT_EQ(buf, std::vector<char>(8, '#'));
    /* Lookups: own names, default names of unnamed entries, unknown names negative. */
    const int64_t s[] = {0};
    const int sc[] = {0};
    const double sr[] = {1};
    ASSERT_EQ(QVRXaddsets64(prob, 1, 1, "1", s, sc, sr), 0);
    ASSERT_EQ(QVRXaddsetnames(prob, "sos", 0, 0), 0);
    EXPECT_EQ(index(QVRX_NAMES_COLUMNS, longName), 2);
    EXPECT_EQ(index(QVRX_NAMES_SETS, "sos"), 0);
    EXPECT_LT(index(QVRX_NAMES_COLUMNS, "x2"), 0);
    EXPECT_LT(index(QVRX_NAMES_COLUMNS, "C1"), 0); /* column 0 has its own name */
    EXPECT_LT(index(QVRX_NAMES_ROWS, "nosuchrow"), 0);
    EXPECT_EQ(names(QVRX_NAMES_SETS, 0, 0), (std::vector<std::string>{"sos"}));
    /* Duplicate names: the lowest index answers. */
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, "x0", 3, 3), 0);
    EXPECT_EQ(index(QVRX_NAMES_COLUMNS, "x0"), 0);
}

TEST_F(Queries, CopiesAreDeepAndIndependent)
{
    loadBase();
    const int q1[] = {0}, q2[] = {1};
    const double qv[] = {2};
    ASSERT_EQ(QVRXchgmqobj(prob, 1, q1, q2, qv), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_PRESOLVE, 0), 0);
    QVRXprob copy = nullptr;
    ASSERT_EQ(QVRXcreateprob(&copy), 0);
    ASSERT_EQ(QVRXcopyprob(copy, prob, "copy"), 0);
    /* Controls are not part of a problem's copy; QVRXcopycontrols copies them. */
    int presolve = -1;
    ASSERT_EQ(QVRXgetintcontrol(copy, QVRX_ICTRL_PRESOLVE, &presolve), 0);
    EXPECT_EQ(presolve, 1);
    ASSERT_EQ(QVRXcopycontrols(copy, prob), 0);
    ASSERT_EQ(QVRXgetintcontrol(copy, QVRX_ICTRL_PRESOLVE, &presolve), 0);
    EXPECT_EQ(presolve, 0);
    const int del[] = {0};
    ASSERT_EQ(QVRXdelcols(copy, 1, del), 0);
    ASSERT_EQ(QVRXaddnames(copy, QVRX_NAMES_ROWS, "changed", 0, 0), 0);
    EXPECT_EQ(attr(QVRX_IATTR_COLS), 4);
    EXPECT_EQ(names(QVRX_NAMES_ROWS, 0, 0), (std::vector<std::string>{"r0"}));
    double q = 0;
    ASSERT_EQ(QVRXgetqobj(prob, 0, 1, &q), 0);
    EXPECT_EQ(q, 2);
    char name[8];
    ASSERT_EQ(QVRXgetprobname(copy, name), 0);
    EXPECT_STREQ(name, "copy");
    QVRXdestroyprob(copy);
}

TEST_F(Queries, ErrorTextsAreCutAt511BytesEverywhere)
{
    /* An unknown control name of 1000 characters makes a longer text. */
    const std::string longName(1000, 'n');
    int id = -1, type = -1;
    ASSERT_EQ(QVRXgetcontrolinfo(prob, longName.c_str(), &id, &type), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(type, QVRX_TYPE_NOTDEFINED);
    std::vector<char> text(600, '#');
    ASSERT_EQ(QVRXgetlasterror(prob, text.data()), 0);
    EXPECT_EQ(std::strlen(text.data()), 511u);
    EXPECT_EQ(text[512], '#'); /* nothing beyond the 512-byte buffer */
    EXPECT_EQ(std::string(text.data(), 44), "QVRXgetcontrolinfo: there is no control name");
    /* The global record has the same text; a smaller buffer gets its start. */
    int code = 0, bytes = 0;
    std::vector<char> global(1024, '#');
    ASSERT_EQ(QVRX_ge_getlasterror(&code, global.data(), 1024, &bytes), 0);
    EXPECT_EQ(code, QVRX_ERR_ARGUMENT);
    EXPECT_EQ(bytes, 511);
    EXPECT_STREQ(global.data(), text.data());
    char small[8];
    ASSERT_EQ(QVRX_ge_getlasterror(&code, small, 8, nullptr), 0);
    EXPECT_STREQ(small, "QVRXget");
    /* A text cut in the middle of a UTF-8 character keeps no half of it. */
    std::string utf8(470, 'a');
    for (int k = 0; k < 40; ++k) utf8 += "\xC3\xA9";
    ASSERT_EQ(QVRXsetprobname(prob, "p"), 0);
    ASSERT_EQ(QVRXgetattribinfo(prob, utf8.c_str(), &id, &type), QVRX_ERR_ARGUMENT);
    ASSERT_EQ(QVRXgetlasterror(prob, text.data()), 0);
    const size_t n = std::strlen(text.data());
    EXPECT_LE(n, 511u);
    EXPECT_NE(static_cast<unsigned char>(text[n - 1]), 0xC3u);
}

TEST_F(Queries, FailuresAreKeptByTheirOwnObject)
{
    loadBase();
    double slack = 0.0;
    EXPECT_EQ(QVRXgetcutslack(prob, nullptr, &slack), QVRX_ERR_ARGUMENT);
    const std::string own = error();
    EXPECT_EQ(own, "QVRXgetcutslack: cut 0 is not a cut of the problem");
    /* A branching object and a nonlinear problem keep their own texts. */
    QVRXbranchobj bo = nullptr;
    ASSERT_EQ(QVRX_bo_create(&bo, prob, 1), 0);
    EXPECT_EQ(QVRX_bo_addbranches(bo, -1), QVRX_ERR_ARGUMENT);
    int code = 0, bytes = 0;
    char text[QVRX_MAXMESSAGELENGTH];
    ASSERT_EQ(QVRX_bo_getlasterror(bo, &code, text, sizeof text, &bytes), 0);
    EXPECT_EQ(code, QVRX_ERR_ARGUMENT);
    EXPECT_STREQ(text, "QVRX_bo_addbranches: -1 branches");
    const char *type = nullptr;
    ASSERT_EQ(QVRXgetobjecttypename(bo, &type), 0);
    EXPECT_STREQ(type, "QVRXbranchobj");
    ASSERT_EQ(QVRX_bo_destroy(bo), 0);
    EXPECT_EQ(QVRXgetobjecttypename(bo, &type), QVRX_ERR_ARGUMENT);
    ASSERT_EQ(QVRXgetobjecttypename(prob, &type), 0);
    EXPECT_STREQ(type, "QVRXprob");
    /* The problem's own text is still the last one about the problem. */
    EXPECT_EQ(error(), own);
}

/* What this library does not do is refused by name, with the object's
 * own last error; nothing returns success having done nothing. */
TEST_F(Queries, FunctionsWithoutBehaviourRefuseByName)
{
    loadBase();
    ASSERT_EQ(QSLPinit(), 0);
    QSLPprob slp = nullptr;
    ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
    QVRXbranchobj bo = nullptr;
    ASSERT_EQ(QVRX_bo_create(&bo, prob, 1), 0);
    auto problemText = [&] { return error(); };
    auto slpText = [&] {
        char text[QVRX_MAXMESSAGELENGTH];
        int code = 0;
        QSLPgetlasterror(slp, &code, text);
        return std::string(text);
    };
    auto boText = [&] {
        char text[QVRX_MAXMESSAGELENGTH];
        int code = 0;
        QVRX_bo_getlasterror(bo, &code, text, sizeof text, nullptr);
        return std::string(text);
    };
    const int scale[] = {1, 1, 1, 1};
    int status = -1;
    struct Refused {
        const char *name;
        std::function<int()> call;
        std::function<std::string()> text;
    };
    const std::vector<Refused> refused = {
        {"QVRXscale", [&] { return QVRXscale(prob, scale, scale); }, problemText},
        {"QVRXpostsolve", [&] { return QVRXpostsolve(prob); }, problemText},
        {"QVRX_bo_setpriority", [&] { return QVRX_bo_setpriority(bo, 3); }, boText},
        {"QSLPfixpenalties", [&] { return QSLPfixpenalties(slp, &status); }, slpText},
        {"QSLPpresolve", [&] { return QSLPpresolve(slp); }, slpText},
        {"QSLPcascade", [&] { return QSLPcascade(slp); }, slpText},
        {"QSLPcascadeorder", [&] { return QSLPcascadeorder(slp); }, slpText},
        {"QSLPscaling", [&] { return QSLPscaling(slp); }, slpText},
        {"QSLPupdatelinearization", [&] { return QSLPupdatelinearization(slp); }, slpText},
    };
    for (const Refused &r : refused) {
        EXPECT_EQ(r.call(), QVRX_ERR_NOTAVAILABLE) << r.name;
        EXPECT_EQ(r.text(), std::string(r.name) + " is not available in this library");
    }
    /* A presolve that was refused leaves nothing presolved. */
    int state = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_STATUS, &state), 0);
    EXPECT_EQ(state & QSLP_STATUS_PRESOLVED, 0);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(QVRX_bo_destroy(bo), 0);
    ASSERT_EQ(QSLPdestroyprob(slp), 0);
    QSLPfree();
}

/* min -x - y s.t. x + y <= 2, x <= 1, y <= 1: the optimum (1, 1) is
 * degenerate, three rows at a point of the plane. Every dual vector with
 * y0 + y1 = y0 + y2 = -1 and y <= 0 is optimal, so each row's dual ranges
 * over [-1, 0]; a slack row's dual is 0 alone. */
TEST_F(Queries, RowDualRangesOfADegenerateOptimum)
{
    const double rhs[] = {2, 1, 1, 5}, obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {QVRX_INFINITY, QVRX_INFINITY};
    const int64_t start[] = {0, 3, 6};
    const int rowind[] = {0, 1, 3, 0, 2, 3};
    const double val[] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(QVRXloadlp64(prob, "degenerate", 2, 4, "LLLL", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    double z = 0.0;
    ASSERT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_LPOBJVAL, &z), 0);
    ASSERT_NEAR(z, -2.0, 1e-9);
    const int rows[] = {0, 1, 2, 3};
    double lo[4], up[4];
    ASSERT_EQ(QVRXestimaterowdualranges(prob, 4, rows, 100, lo, up), 0) << error();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lo[i], -1.0, 1e-6) << i;
        EXPECT_NEAR(up[i], 0.0, 1e-6) << i;
    }
    EXPECT_EQ(lo[3], 0.0);
    EXPECT_EQ(up[3], 0.0);
    /* Moving the problem into infeasibility makes that end infinite:
     * x + y >= 2 with x, y <= 1 cannot move up. */
    ASSERT_EQ(QVRXchgrowtype(prob, 1, rows, "G"), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    ASSERT_EQ(QVRXestimaterowdualranges(prob, 1, rows, 100, lo, up), 0) << error();
    EXPECT_GE(up[0], QVRX_INFINITY);
}

TEST(QvrxEnvironment, VersionBannerAndCheckedModeWithoutAProblem)
{
    char version[QVRX_VERSIONLENGTH] = {};
    ASSERT_EQ(QVRXgetversion(version), 0); /* no initialisation needed */
    EXPECT_STREQ(version, "41.1.0");
    char banner[QVRX_MAXBANNERLENGTH];
    ASSERT_EQ(QVRXgetbanner(banner), 0);
    EXPECT_NE(std::string(banner).find(version), std::string::npos);
    int mode = -1;
    ASSERT_EQ(QVRXsetcheckedmode(0), 0);
    ASSERT_EQ(QVRXgetcheckedmode(&mode), 0);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(QVRXsetcheckedmode(5), 0);
    ASSERT_EQ(QVRXgetcheckedmode(&mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(QVRX_ge_setarchconsistency(1), 0);
}

} // namespace
