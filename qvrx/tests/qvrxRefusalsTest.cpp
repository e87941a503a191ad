/* What the library refuses: values Clp cannot take, wherever the problem
 * stores them, and every change of a problem while it is being optimised,
 * from another thread and from the optimisation's own callbacks. A refused
 * call leaves the problem as it was. */
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "qvrxFixture.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class Refusals : public QvrxProblem {
protected:
    /* The Wyndor problem still solves to its optimum 36. */
    void expectWyndorOptimum()
    {
        ASSERT_EQ(QVRXlpoptimize(prob, ""), 0) << error();
        EXPECT_EQ(attr(QVRX_IATTR_ROWS), 3);
        EXPECT_EQ(attr(QVRX_IATTR_COLS), 2);
        EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 36.0, 1e-9);
    }
};

struct BadStore {
    const char *what;
    std::function<int(QVRXprob)> call;
    const char *text; /* part of the error */
};

TEST_F(Refusals, ValuesTheLpSolverCannotTakeAreRefusedWhereTheyAreStored)
{
    const int col0 = 0, row0 = 0, row2 = 2;
    const int64_t start[] = {0, 1};
    const int one[] = {0};
    const double unit[] = {1.0};
    const BadStore cases[] = {
        {"objective NaN", [&](QVRXprob p) { const double v = kNan; return QVRXchgobj(p, 1, &col0, &v); }, "not a number"},
        {"objective +inf", [&](QVRXprob p) { const double v = kInf; return QVRXchgobj(p, 1, &col0, &v); }, "infinite"},
        {"objective 1e25", [&](QVRXprob p) { const double v = 1e25; return QVRXchgobj(p, 1, &col0, &v); }, "infinite"},
        {"constant -inf", [&](QVRXprob p) { const int c = -1; const double v = -kInf; return QVRXchgobj(p, 1, &c, &v); },
         "infinite"},
        {"coefficient -inf", [&](QVRXprob p) { return QVRXchgcoef(p, 0, 0, -kInf); }, "infinite"},
        {"new column objective 1e30",
         [&](QVRXprob p) { const double o = 1e30; return QVRXaddcols64(p, 1, 1, &o, start, one, unit, nullptr, nullptr); },
         "infinite"},
        {"new column lower bound +inf",
         [&](QVRXprob p) { const double lb = kInf; return QVRXaddcols64(p, 1, 1, nullptr, start, one, unit, &lb, nullptr); },
         "plus infinity"},
        {"new column coefficient NaN",
         [&](QVRXprob p) { const double v = kNan; return QVRXaddcols64(p, 1, 1, nullptr, start, one, &v, nullptr, nullptr); },
         "not a number"},
        {"new >= row with rhs 1e20",
         [&](QVRXprob p) { const double b = 1e20; return QVRXaddrows64(p, 1, 1, "G", &b, nullptr, start, one, unit); },
         "admits no point"},
        {"new = row with rhs -inf",
         [&](QVRXprob p) { const double b = -kInf; return QVRXaddrows64(p, 1, 1, "E", &b, nullptr, start, one, unit); },
         "admits no point"},
        {"rhs NaN", [&](QVRXprob p) { const double b = kNan; return QVRXchgrhs(p, 1, &row0, &b); }, "not a number"},
        {"<= row with rhs -1e21", [&](QVRXprob p) { const double b = -1e21; return QVRXchgrhs(p, 1, &row0, &b); },
         "admits no point"},
        /* A <= row with an infinite rhs is free; as a >= row it is not. */
        {"row type G over rhs 1e30",
         [&](QVRXprob p) {
             const double b = 1e30;
             if (QVRXchgrhs(p, 1, &row2, &b) != 0) return -1;
             return QVRXchgrowtype(p, 1, &row2, "G");
         },
         "admits no point"},
        {"range NaN", [&](QVRXprob p) { const double r = kNan; return QVRXchgrhsrange(p, 1, &row0, &r); }, "not a nonnegative"},
        {"lower bound +inf", [&](QVRXprob p) { const double v = kInf; return QVRXchgbounds(p, 1, &col0, "L", &v); },
         "plus infinity"},
        {"both bounds -1e20", [&](QVRXprob p) { const double v = -1e20; return QVRXchgbounds(p, 1, &col0, "B", &v); },
         "minus infinity"},
        {"quadratic objective +inf", [&](QVRXprob p) { return QVRXchgqobj(p, 0, 0, kInf); }, "infinite"},
        {"cut coefficient NaN",
         [&](QVRXprob p) {
             const int type = 0;
             const double rhs = 1.0, v = kNan;
             QVRXcut cut = nullptr;
             return QVRXstorecuts64(p, 1, 0, &type, "L", &rhs, start, &cut, one, &v);
         },
         "not a number"},
        {"MIP solution value NaN",
         [&](QVRXprob p) { const double v = kNan; return QVRXaddmipsol(p, 1, &v, &col0, "bad"); }, "not a number"},
        {"repair preference 5e-324",
         [&](QVRXprob p) { int status = 0; return QVRXrepairinfeas(p, &status, 'a', 'n', ' ', 5e-324, 1, 1, 1, 0); },
         "too small"},
        {"strong branch bound +inf",
         [&](QVRXprob p) {
             const double v = kInf, obj = 0;
             int status = 0;
             return QVRXstrongbranch(p, 1, &col0, "L", &v, 10, const_cast<double *>(&obj), &status);
         },
         "plus infinity"},
    };
    for (const BadStore &k : cases) {
        SCOPED_TRACE(k.what);
        loadWyndor();
        ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
        EXPECT_EQ(k.call(prob), QVRX_ERR_ARGUMENT);
        EXPECT_NE(error().find(k.text), std::string::npos) << error();
        /* The refused value is nowhere: row 2 may carry the rhs 1e30 the
         * case set before its refused type change, which leaves it free. */
        const double rhs = 18;
        ASSERT_EQ(QVRXchgrhs(prob, 1, &row2, &rhs), 0);
        expectWyndorOptimum();
    }
}

TEST_F(Refusals, FilesWithValuesTheLpSolverCannotTakeAreRefused)
{
    const std::string data = QVRX_TEST_DATA;
    const struct {
        const char *file, *flags, *text;
    } cases[] = {
        {"mps-coefficient-minus-1e400.mps", "", "infinite"},
        {"mps-upper-bound-minus-1e20.mps", "", "minus infinity"},
        {"lp-row-ge-1e20.lp", "l", "admits no point"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        loadWyndor();
        EXPECT_EQ(QVRXreadprob(prob, (data + "/" + k.file).c_str(), k.flags), QVRX_ERR_ARGUMENT);
        EXPECT_NE(error().find(k.text), std::string::npos) << error();
        expectWyndorOptimum();
    }
}

TEST_F(Refusals, UncheckedValuesFailTheOptimisationInsteadOfTheProcess)
{
    /* Unchecked mode stores what it is given; the solve is screened. */
    loadWyndor();
    const int col = 1;
    const double nan = kNan;
    ASSERT_EQ(QVRXsetcheckedmode(0), 0);
    const int stored = QVRXchgobj(prob, 1, &col, &nan);
    ASSERT_EQ(QVRXsetcheckedmode(1), 0);
    ASSERT_EQ(stored, 0);
    EXPECT_EQ(QVRXlpoptimize(prob, ""), QVRX_ERR_SOLVER);
    EXPECT_NE(error().find("beyond what the LP solver takes"), std::string::npos) << error();
    EXPECT_EQ(QVRXmipoptimize(prob, ""), QVRX_ERR_SOLVER);
    const double five = 5;
    ASSERT_EQ(QVRXchgobj(prob, 1, &col, &five), 0);
    expectWyndorOptimum();
}

TEST_F(Refusals, UncheckedValuesFailTheQueriesThatSolveACopy)
{
    /* After an optimal solve the queries that solve a copy of the model
     * screen it, and the bounds strong branching tries, as a solve does. */
    const int col = 1, row = 0;
    const double nan = kNan, plusInf = kInf;
    double a[1], b[1];
    int status[1];
    const std::function<int(QVRXprob)> queries[] = {
        [&](QVRXprob p) { return QVRXestimaterowdualranges(p, 1, &row, 10, a, b); },
        [&](QVRXprob p) { return QVRXobjsa(p, 1, &col, a, b); },
        [&](QVRXprob p) { return QVRXstrongbranch(p, 1, &col, "U", b, 5, a, status); },
    };
    for (size_t k = 0; k < std::size(queries); ++k) {
        SCOPED_TRACE(k);
        loadWyndor();
        expectWyndorOptimum();
        b[0] = 1.0;
        ASSERT_EQ(QVRXsetcheckedmode(0), 0);
        const int stored = QVRXchgobj(prob, 1, &col, &nan);
        const int rc = queries[k](prob);
        ASSERT_EQ(QVRXsetcheckedmode(1), 0);
        ASSERT_EQ(stored, 0);
        EXPECT_EQ(rc, QVRX_ERR_SOLVER);
        EXPECT_NE(error().find("beyond what the LP solver takes"), std::string::npos) << error();
    }
    /* A bound strong branching would try is refused in either mode. */
    loadWyndor();
    expectWyndorOptimum();
    for (int checked : {1, 0}) {
        SCOPED_TRACE(checked);
        ASSERT_EQ(QVRXsetcheckedmode(checked), 0);
        const int rc = QVRXstrongbranch(prob, 1, &col, "L", &plusInf, 5, a, status);
        ASSERT_EQ(QVRXsetcheckedmode(1), 0);
        EXPECT_EQ(rc, QVRX_ERR_ARGUMENT);
        EXPECT_NE(error().find("admits no value"), std::string::npos) << error();
    }
}

/* A message callback that, while the optimisation's opening line is
 * printed (the problem is being optimised by then), runs a change on
 * another thread and keeps what it returned. */
struct FromOutside {
    std::function<int(QVRXprob)> change;
    int rc = -1;
    bool ran = false;
    char error[QVRX_MAXMESSAGELENGTH] = "";
};

void changeFromAnotherThread(QVRXprob prob, void *data, const char *msg, int, int)
{
    auto *t = static_cast<FromOutside *>(data);
    if (t->ran || msg == nullptr) return;
    t->ran = true;
    std::thread other([&] {
        t->rc = t->change(prob);
        QVRXgetlasterror(prob, t->error);
    });
    other.join();
}

TEST_F(Refusals, AProblemBeingOptimisedRefusesChangesFromAnotherThread)
{
    const int64_t start[] = {0, 1};
    const int one[] = {0}, row = 0;
    const double unit[] = {1.0}, four = 4.0;
    const std::function<int(QVRXprob)> changes[] = {
        [&](QVRXprob p) { return QVRXaddrows64(p, 1, 1, "L", &four, nullptr, start, one, unit); },
        [&](QVRXprob p) { return QVRXdelrows(p, 1, &row); },
        [&](QVRXprob p) { return QVRXaddcols64(p, 1, 1, unit, start, one, unit, nullptr, nullptr); },
        [&](QVRXprob p) { return QVRXchgrhs(p, 1, &row, &four); },
        [&](QVRXprob p) { return QVRXsetstrcontrol(p, QVRX_SCTRL_OUTPUTPREFIX, "other"); },
        [&](QVRXprob p) { return QVRXdestroyprob(p); },
    };
    for (size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(k);
        loadWyndor();
        FromOutside t;
        t.change = changes[k];
        ASSERT_EQ(QVRXaddcbmessage(prob, changeFromAnotherThread, &t, 0), 0);
        ASSERT_EQ(QVRXlpoptimize(prob, ""), 0) << error();
        ASSERT_EQ(QVRXremovecbmessage(prob, changeFromAnotherThread, &t), 0);
        ASSERT_TRUE(t.ran);
        EXPECT_EQ(t.rc, QVRX_ERR_ARGUMENT);
        EXPECT_NE(std::string(t.error).find("being optimised"), std::string::npos) << t.error;
        EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 36.0, 1e-9);
        expectWyndorOptimum();
    }
    /* Queries, integer controls and interrupts go on meanwhile. */
    FromOutside t;
    t.change = [](QVRXprob p) {
        int rows = 0;
        if (QVRXgetintattrib(p, QVRX_IATTR_ROWS, &rows) != 0 || rows != 3) return 1;
        return QVRXsetintcontrol(p, QVRX_ICTRL_TESTSLEEP, 0);
    };
    ASSERT_EQ(QVRXaddcbmessage(prob, changeFromAnotherThread, &t, 0), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0) << error();
    EXPECT_EQ(t.rc, 0) << t.error;
}

TEST_F(Refusals, AProblemBeingOptimisedOnAnotherThreadIsNotReadWhole)
{
    /* A copy, strong branching, a file: each reads the whole model, which
     * Clp changes while it solves. The optimisation's own thread may. */
    loadWyndor();
    FromOutside copy, strong;
    QVRXprob target = nullptr;
    ASSERT_EQ(QVRXcreateprob(&target), 0);
    char copyError[QVRX_MAXMESSAGELENGTH] = "";
    copy.change = [&](QVRXprob p) {
        /* A failed copy leaves its error with the target. */
        const int rc = QVRXcopyprob(target, p, "copy");
        QVRXgetlasterror(target, copyError);
        return rc;
    };
    strong.change = [](QVRXprob p) {
        const int col = 0;
        const double up = 1.0;
        double obj = 0.0;
        int status = 0;
        return QVRXstrongbranch(p, 1, &col, "U", &up, 5, &obj, &status);
    };
    for (FromOutside *t : {&copy, &strong}) {
        ASSERT_EQ(QVRXaddcbmessage(prob, changeFromAnotherThread, t, 0), 0);
        ASSERT_EQ(QVRXlpoptimize(prob, ""), 0) << error();
        ASSERT_EQ(QVRXremovecbmessage(prob, changeFromAnotherThread, t), 0);
        EXPECT_EQ(t->rc, QVRX_ERR_ARGUMENT);
    }
    EXPECT_NE(std::string(copyError).find("optimised on another thread"), std::string::npos) << copyError;
    EXPECT_NE(std::string(strong.error).find("optimised on another thread"), std::string::npos) << strong.error;
    /* Between optimisations both go. */
    EXPECT_EQ(QVRXcopyprob(target, prob, "copy"), 0);
    EXPECT_EQ(strong.change(prob), 0);
    QVRXdestroyprob(target);
}

void destroyFromMessage(QVRXprob prob, void *data, const char *msg, int, int)
{
    if (msg != nullptr) *static_cast<int *>(data) = QVRXdestroyprob(prob);
}

TEST_F(Refusals, AProblemIsNotDestroyedUnderACallOnIt)
{
    /* Writing a maximisation prints a line; the message callback it fires
     * tries to destroy the problem the write is still reading. */
    loadWyndor();
    int rc = -1;
    ASSERT_EQ(QVRXaddcbmessage(prob, destroyFromMessage, &rc, 0), 0);
    const std::string path = ::testing::TempDir() + "refusals-destroy.lp";
    EXPECT_EQ(QVRXwriteprob(prob, path.c_str(), "l"), 0) << error();
    ASSERT_EQ(QVRXremovecbmessage(prob, destroyFromMessage, &rc), 0);
    EXPECT_EQ(rc, QVRX_ERR_ARGUMENT);
    EXPECT_NE(error().find("used by a call under way"), std::string::npos) << error();
    expectWyndorOptimum();
    std::remove(path.c_str());
}

/* The same from a thread the message callback starts and waits for, a few
 * seconds at most: the write holds the problem's store lock meanwhile. */
struct DestroyElsewhere {
    int rc = -1;
    bool hung = false;
    char error[QVRX_MAXMESSAGELENGTH] = "";
};

void destroyFromAnotherThread(QVRXprob prob, void *data, const char *msg, int, int)
{
    auto *t = static_cast<DestroyElsewhere *>(data);
    if (msg == nullptr || t->rc != -1 || t->hung) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread other([prob, t, done] {
        t->rc = QVRXdestroyprob(prob);
        QVRXgetlasterror(prob, t->error);
        done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        other.join();
    } else {
        t->hung = true;
        other.detach();
    }
}

TEST_F(Refusals, AProblemIsNotDestroyedFromAnotherThreadUnderACallOnIt)
{
    loadWyndor();
    DestroyElsewhere t;
    ASSERT_EQ(QVRXaddcbmessage(prob, destroyFromAnotherThread, &t, 0), 0);
    const std::string path = ::testing::TempDir() + "refusals-destroy-elsewhere.lp";
    EXPECT_EQ(QVRXwriteprob(prob, path.c_str(), "l"), 0) << error();
    if (t.hung) {
        /* The destroying thread still waits and may yet free the problem:
         * it is left to it. */
        prob = nullptr;
        FAIL() << "QVRXdestroyprob on another thread waited for the call under way";
    }
    ASSERT_EQ(QVRXremovecbmessage(prob, destroyFromAnotherThread, &t), 0);
    EXPECT_EQ(t.rc, QVRX_ERR_ARGUMENT);
    EXPECT_NE(std::string(t.error).find("used by a call under way"), std::string::npos) << t.error;
    expectWyndorOptimum();
    std::remove(path.c_str());
}

/* An integer-solution callback that tries changes on the problem being
 * optimised, and the calls a callback may still make. */
struct FromCallback {
    int changes = 0, refused = 0, allowed = 0;
};

void changeInCallback(QVRXprob prob, void *data)
{
    auto *t = static_cast<FromCallback *>(data);
    const int col = 0, row = 0;
    const double zero = 0.0;
    ++t->changes;
    if (QVRXdelcols(prob, 1, &col) == QVRX_ERR_ARGUMENT) ++t->refused;
    if (QVRXchgbounds(prob, 1, &col, "U", &zero) == QVRX_ERR_ARGUMENT) ++t->refused;
    if (QVRXloadlp(prob, "other", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr) == QVRX_ERR_ARGUMENT)
        ++t->refused;
    if (QVRXdestroyprob(prob) == QVRX_ERR_ARGUMENT) ++t->refused;
    /* The cut manager, stored bounds and double controls are the
     * callback's. */
    const int type = 0;
    const int64_t start[] = {0, 1};
    const double rhs = 10.0, one = 1.0;
    QVRXcut cut = nullptr;
    void *bounds = nullptr;
    if (QVRXstorecuts64(prob, 1, 0, &type, "L", &rhs, start, &cut, &row, &one) == 0) ++t->allowed;
    if (QVRXstorebounds(prob, 1, &col, "U", &rhs, &bounds) == 0) ++t->allowed;
    if (QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 1e-4) == 0) ++t->allowed;
}

TEST_F(Refusals, AProblemBeingOptimisedRefusesChangesFromItsOwnCallbacks)
{
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        loadWyndor();
        const int cols[] = {0, 1};
        ASSERT_EQ(QVRXchgcoltype(prob, 2, cols, "II"), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, threads), 0);
        FromCallback t;
        ASSERT_EQ(QVRXaddcbintsol(prob, changeInCallback, &t, 0), 0);
        ASSERT_EQ(QVRXmipoptimize(prob, ""), 0) << error();
        ASSERT_EQ(QVRXremovecbintsol(prob, changeInCallback, &t), 0);
        ASSERT_GT(t.changes, 0);
        EXPECT_EQ(t.refused, 4 * t.changes);
        EXPECT_EQ(t.allowed, 3 * t.changes);
        /* max 3x + 5y over the integers: (2, 6) at 36 again. */
        EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 36.0, 1e-9);
        EXPECT_EQ(attr(QVRX_IATTR_COLS), 2);
    }
}

/* Two threads fail on one problem, one after the other, before either reads
 * its error back: each reads its own failure, and the text read whole. */
TEST_F(Refusals, EachThreadReadsItsOwnLastError)
{
    loadWyndor();
    std::mutex lock;
    std::condition_variable turn;
    int stage = 0;
    std::string seen[2];
    auto worker = [&](int me) {
        const int col = me == 0 ? 7 : 9;
        const double v = 1.0;
        {
            std::unique_lock<std::mutex> hold(lock);
            turn.wait(hold, [&] { return stage == me; });
            EXPECT_NE(QVRXchgobj(prob, 1, &col, &v), 0);
            ++stage;
            turn.notify_all();
            turn.wait(hold, [&] { return stage == 2; });
        }
        char text[QVRX_MAXMESSAGELENGTH];
        EXPECT_EQ(QVRXgetlasterror(prob, text), 0);
        seen[me] = text;
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_NE(seen[0].find("7"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[0].find("9"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("9"), std::string::npos) << seen[1];
    /* A thread without a failure of its own reads the newest. */
    EXPECT_NE(error().find("9"), std::string::npos) << error();
}

/* Copying a problem into one keeps every thread's last failure on it. */
TEST_F(Refusals, ACopyIntoAProblemKeepsEachThreadsLastError)
{
    loadWyndor();
    QVRXprob source = nullptr;
    ASSERT_EQ(QVRXcreateprob(&source), 0);
    std::mutex lock;
    std::condition_variable turn;
    int stage = 0;
    std::string seen;
    std::thread other([&] {
        const int col = 7;
        const double v = 1.0;
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_NE(QVRXchgobj(prob, 1, &col, &v), 0);
        stage = 1;
        turn.notify_all();
        turn.wait(hold, [&] { return stage == 2; });
        char text[QVRX_MAXMESSAGELENGTH];
        EXPECT_EQ(QVRXgetlasterror(prob, text), 0);
        seen = text;
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        turn.wait(hold, [&] { return stage == 1; });
        const int col = 9;
        const double v = 1.0;
        EXPECT_NE(QVRXchgobj(prob, 1, &col, &v), 0);
        EXPECT_EQ(QVRXcopyprob(prob, source, "copy"), 0) << error();
        stage = 2;
        turn.notify_all();
    }
    other.join();
    EXPECT_NE(seen.find("7"), std::string::npos) << seen;
    EXPECT_NE(error().find("9"), std::string::npos) << error();
    QVRXdestroyprob(source);
}

} // namespace
