/* The callbacks of the branch and bound, from plain C callbacks: the order
 * of the events on a fixed tree and on a search with cuts and heuristics,
 * priorities, interrupts from a callback, the worker thread, branching
 * objects, the cut pool and the cuts callbacks add to a node. */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qvrxCallbacks.h"
#include "qvrxFixture.h"

namespace {

constexpr double kInf = QVRX_INFINITY;

class Events : public QvrxProblem {
protected:
    /* max x + 2y  s.t.  x + y <= 3.5,  x - y <= 1,  x, y in {0, ..., 3}.
     * The relaxation's optimum is (0.5, 3) at 6.5; the integers' (0, 3)
     * at 6 (nothing else reaches 6: y = 3 forces x <= 0.5). */
    void loadSmallIp()
    {
        const double rhs[] = {3.5, 1}, obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {3, 3};
        const int64_t start[] = {0, 2, 4};
        const int rowind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, -1};
        ASSERT_EQ(QVRXloadlp64(prob, "ip", 2, 2, "LL", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
        ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
        const int cols[] = {0, 1};
        ASSERT_EQ(QVRXchgcoltype(prob, 2, cols, "II"), 0);
    }
    void solve()
    {
        ASSERT_EQ(QVRXmipoptimize(prob, ""), 0) << error();
    }
    QvrxTestEvents log{};
    QvrxTestEventTag tags[QVRX_TEST_EVENT_KINDS];
};

TEST_F(Events, TheSmallIntegerProgramFiresItsEventsInTheDocumentedOrder)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    /* Two more intsol registrations: the later one with the higher
     * priority is called first, the equal-priority one after the first. */
    QvrxTestEventTag high{"intsol+5", &log}, same{"intsol=0", &log};
    ASSERT_EQ(QVRXaddcbintsol(prob, qvrxTestIntsol, &high, 5), 0);
    ASSERT_EQ(QVRXaddcbintsol(prob, qvrxTestIntsol, &same, 0), 0);
    solve();
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
    EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 6.0);
    /* Depth first, the cheaper side first: four splits down to a first
     * solution, then two more, each better than the last; the nodes between
     * them are infeasible. */
    const std::string split = "prenode nodelpsolved optnode chgbranchobject newnode newnode ";
    const std::string found = "prenode nodelpsolved optnode preintsol intsol+5 intsol intsol=0 miplog ";
    const std::string infeasible = "prenode nodelpsolved infnode ";
    const std::string root = "prenode nodelpsolved optnode cutlog chgbranchobject newnode newnode ";
    EXPECT_EQ(log.seq, root + split + split + split + found + infeasible + found + infeasible + found);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 3);
    EXPECT_EQ(log.handles[1], prob);
    EXPECT_EQ(log.handles[0], nullptr); /* no worker thread */
}

/* Whether the events of one node (from its prenode on) come in the order
 * qvrx.h gives; why says where they do not. */
bool nodeWellFormed(const std::vector<std::string> &e, bool root, std::string &why)
{
    size_t k = 1;
    auto at = [&](const char *s) { return k < e.size() && e[k] == s; };
    auto end = [&] {
        if (k == e.size()) return true;
        why = "unexpected " + e[k];
        return false;
    };
    if (at("infnode") || at("nodecutoff")) {
        ++k; /* cut off by its bound, or infeasible by propagation */
        return end();
    }
    if (!at("nodelpsolved")) return end();
    ++k;
    if (at("infnode")) {
        ++k;
        return end();
    }
    /* Heuristics' solutions, each with its log line. */
    while (at("preintsol")) {
        ++k;
        if (at("intsol")) ++k;
        if (at("miplog")) ++k;
    }
    if (!at("optnode")) return end();
    while (at("optnode")) ++k;
    if (at("infnode")) {
        ++k;
        return end();
    }
    if (root) {
        if (!at("cutlog")) return end();
        ++k;
    }
    if (at("nodecutoff")) {
        ++k;
    } else if (at("preintsol")) {
        ++k;
        if (at("intsol")) ++k;
        if (at("miplog")) ++k;
    } else if (at("chgbranchobject")) {
        ++k;
        for (int child = 0; child < 2; ++child) {
            if (!at("newnode")) return end();
            ++k;
        }
        if (at("miplog")) ++k; /* the line every 1000 nodes */
    }
    return end();
}

TEST_F(Events, ASearchWithCutsAndHeuristicsFiresEachNodesEventsInOrder)
{
    /* lseu: root cuts, cuts at nodes, heuristics at the root and in the
     * tree, strong branching, propagation; 150 nodes of it (fewer than
     * its proof takes). */
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "lseu.mps").c_str(), ""), 0) << error();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 150), 0);
    solve();
    std::vector<std::vector<std::string>> nodes;
    std::istringstream words(log.seq);
    int cutoffAtStart = 0, newnodes = 0, splits = 0, intsols = 0;
    for (std::string w; words >> w;) {
        if (w == "prenode") nodes.emplace_back();
        ASSERT_FALSE(nodes.empty()) << w << " before the first node";
        nodes.back().push_back(w);
        newnodes += w == "newnode";
        splits += w == "chgbranchobject";
        intsols += w == "intsol";
    }
    ASSERT_GE(nodes.size(), 150u);
    for (size_t k = 0; k < nodes.size(); ++k) {
        std::string why;
        EXPECT_TRUE(nodeWellFormed(nodes[k], k == 0, why)) << "node " << k << ": " << why;
        cutoffAtStart += nodes[k].size() == 2 && nodes[k][1] == "nodecutoff";
    }
    /* Every node taken up and not cut off by its bound counts, also those
     * that propagation found infeasible. */
    EXPECT_EQ(attr(QVRX_IATTR_NODES), 150);
    EXPECT_EQ(static_cast<int64_t>(nodes.size()) - cutoffAtStart, 150);
    EXPECT_EQ(newnodes, 2 * splits);
    EXPECT_EQ(intsols, attr(QVRX_IATTR_MIPSOLS));
    /* The root's rounding finds lseu's first solution: a heuristic's. */
    EXPECT_GT(log.soltypes[1], 0);
    EXPECT_EQ(log.soltypes[2], 0);
}

TEST_F(Events, AnInterruptStopsTheWholeSearchBeforeItsNextEvent)
{
    /* At the root's nodelpsolved, before the cut rounds, and at the 400th
     * event, somewhere in lseu's tree: nothing fires after the interrupt,
     * and the bound stays one (relaxation 834.68, optimum 1120). */
    for (int at : {2, 400}) {
        SCOPED_TRACE(at);
        log = QvrxTestEvents{};
        ASSERT_EQ(QVRXreadprob(prob, (kSamples + "lseu.mps").c_str(), ""), 0) << error();
        ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
        log.interruptAt = at;
        solve();
        EXPECT_EQ(log.events, at);
        EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
        EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
        const double bound = dbl(QVRX_DATTR_BESTBOUND);
        EXPECT_GE(bound, 834.68);
        EXPECT_LE(bound, 1120 + 1e-6);
    }
}

/* The cut an optnode callback adds at the root, by either road of the cut
 * manager, and what it saw of the node's cuts. */
struct RootCut {
    bool pool = false;
    int calls = 0;
    int cutsSeen = -1; /* QVRXgetcutlist at the second call */
};

void addCutAtRoot(QVRXprob prob, void *data, int *infeasible)
{
    (void)infeasible;
    RootCut *rc = static_cast<RootCut *>(data);
    if (++rc->calls > 1) {
        if (rc->calls == 2) QVRXgetcutlist(prob, -1, -1, &rc->cutsSeen, 0, nullptr);
        return;
    }
    /* x + y <= 3: the integers keep (0, 3), the relaxation's (0.5, 3) goes. */
    const int type[] = {1}, cols[] = {0, 1};
    const char rowtype[] = {'L'};
    const double rhs[] = {3}, coefs[] = {1, 1};
    const int64_t start[] = {0, 2};
    if (rc->pool) {
        QVRXcut cut = nullptr;
        QVRXstorecuts64(prob, 1, 0, type, rowtype, rhs, start, &cut, cols, coefs);
        QVRXloadcuts(prob, 1, 1, 1, &cut);
    } else {
        QVRXaddcuts64(prob, 1, type, rowtype, rhs, start, cols, coefs);
    }
}

TEST_F(Events, CutsACallbackAddsAtANodeGoIntoItsLp)
{
    /* With x + y <= 3 in the root's LP its optimum is (0, 3), integral:
     * optnode comes again on the new LP, and the root is the only node. */
    for (bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "loaded from the pool" : "added to the node");
        loadSmallIp();
        RootCut rc;
        rc.pool = pool;
        ASSERT_EQ(QVRXaddcboptnode(prob, addCutAtRoot, &rc, 0), 0);
        solve();
        EXPECT_EQ(rc.calls, 2);
        EXPECT_EQ(rc.cutsSeen, 1);
        EXPECT_EQ(attr(QVRX_IATTR_NODES), 1);
        EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 6.0);
        ASSERT_EQ(QVRXremovecboptnode(prob, addCutAtRoot, &rc), 0);
    }
}

TEST_F(Events, AnInterruptFromACallbackStopsTheSearchBeforeItsNextEvent)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    log.interruptAt = 2; /* at the root's nodelpsolved */
    solve();
    EXPECT_STREQ(log.seq, "prenode nodelpsolved ");
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
    EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_NO_SOL_FOUND);
}

TEST_F(Events, ALogCallbackReturningNonzeroStopsTheSearch)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    log.miplogResult = 1;
    solve();
    EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_SOLUTION);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_RESULT), 0);
    EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 1.0);
}

TEST_F(Events, RejectedSolutionsNeverBecomeTheIncumbent)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    log.preintsolReject = 1;
    solve();
    EXPECT_EQ(std::string(log.seq).find(" intsol "), std::string::npos);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 0);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_INFEAS);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_PREINTSOLREJECT), 0);
    EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 1.0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_PREINTSOLCUTOFF), 0);
    EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), -kInf); /* no incumbent: no cutoff, in the maximisation's sense */
}

/* What each intsol call reads of the incumbent through its handle. */
struct Incumbents {
    std::vector<double> objectives;
    std::vector<int64_t> counts;
};

void readIncumbent(QVRXprob prob, void *data)
{
    Incumbents *seen = static_cast<Incumbents *>(data);
    double obj = NAN;
    int64_t count = -1;
    QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &obj);
    QVRXgetintattrib64(prob, QVRX_IATTR_MIPSOLS, &count);
    seen->objectives.push_back(obj);
    seen->counts.push_back(count);
}

TEST_F(Events, AGivenSolutionThatBecomesTheIncumbentIsAnIntegerSolution)
{
    /* (1, 2) at 5 becomes the incumbent: intsol and its log line follow
     * its usersolnotify, before the root. (3, 3) breaks x + y <= 3.5 and
     * (2, 1) at 4 is no better: usersolnotify alone. The search then finds
     * (0, 3) at 6 as before, each of its solutions counted after the
     * given one. */
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    QvrxTestEventTag given{"usersolnotify", &log};
    ASSERT_EQ(QVRXaddcbusersolnotify(prob, qvrxTestUsersolnotify, &given, 0), 0);
    Incumbents seen;
    ASSERT_EQ(QVRXaddcbintsol(prob, readIncumbent, &seen, 0), 0);
    const double five[] = {1, 2}, broken[] = {3, 3}, four[] = {2, 1};
    for (const double *x : {five, broken, four}) ASSERT_EQ(QVRXaddmipsol(prob, 2, x, nullptr, nullptr), 0);
    solve();
    const std::string seq = log.seq;
    const std::string before = "usersolnotify intsol miplog usersolnotify usersolnotify ";
    EXPECT_EQ(seq.substr(0, before.size() + 8), before + "prenode ") << seq;
    EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 6.0);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
    const int64_t sols = attr(QVRX_IATTR_MIPSOLS);
    ASSERT_GE(sols, 2);
    ASSERT_EQ(seen.objectives.size(), static_cast<size_t>(sols));
    EXPECT_EQ(seen.objectives.front(), 5.0);
    EXPECT_EQ(seen.objectives.back(), 6.0);
    for (int64_t k = 0; k < sols; ++k) EXPECT_EQ(seen.counts[k], k + 1);
    /* Every intsol event is one solution counted. */
    size_t intsols = 0;
    for (size_t at = seq.find(" intsol "); at != std::string::npos; at = seq.find(" intsol ", at + 1)) ++intsols;
    EXPECT_EQ(intsols, static_cast<size_t>(sols));

    /* A given solution counts toward maxmipsol: with 1, it ends the
     * search before the root. */
    log = QvrxTestEvents{};
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXMIPSOL, 1), 0);
    ASSERT_EQ(QVRXaddmipsol(prob, 2, five, nullptr, "five"), 0);
    solve();
    EXPECT_STREQ(log.seq, "usersolnotify intsol miplog ");
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_SOLLIMIT);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_SOLUTION);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_NODES), 0);
    EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 5.0);
    EXPECT_GE(dbl(QVRX_DATTR_BESTBOUND), 6.0); /* nothing proved: no bound below the maximum */
}

TEST_F(Events, WithTwoThreadsTheSearchRunsOnAWorkerWithItsOwnHandle)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, 2), 0);
    solve();
    EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 6.0);
    const std::string seq = log.seq;
    EXPECT_EQ(seq.rfind("mipthread prenode ", 0), 0u) << seq;
    EXPECT_EQ(seq.substr(seq.size() - 10), "destroymt ");
    EXPECT_EQ(log.handles[0], prob);              /* mipthread: the problem being solved ... */
    EXPECT_NE(log.threadprob, prob);              /* ... and the worker's handle */
    EXPECT_EQ(log.handles[1], log.threadprob);    /* node events carry the worker's handle */
    EXPECT_EQ(log.handles[2], log.threadprob);
    EXPECT_NE(log.threads[0], qvrxTestThread());
    EXPECT_EQ(log.threads[1], log.threads[0]);
    EXPECT_EQ(log.threads[2], log.threads[0]);
}

TEST_F(Events, AnInterruptOnTheWorkersHandleStopsTheSolveOfItsProblem)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, 2), 0);
    log.interruptAt = 3; /* mipthread, prenode, then nodelpsolved on the worker */
    solve();
    EXPECT_STREQ(log.seq, "mipthread prenode nodelpsolved destroymt ");
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
}

TEST_F(Events, AReplacementBranchingObjectGivesTheChildren)
{
    loadSmallIp();
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    /* Split the root on y instead: y >= 3 (preferred) or y <= 2. */
    ASSERT_EQ(QVRX_bo_create(&log.replacement, prob, 1), 0);
    const char up[] = {'L'}, down[] = {'U'};
    const int col[] = {1};
    const double three[] = {3}, two[] = {2};
    ASSERT_EQ(QVRX_bo_addbranches(log.replacement, 2), 0);
    ASSERT_EQ(QVRX_bo_addbounds(log.replacement, 0, 1, down, col, two), 0);
    ASSERT_EQ(QVRX_bo_addbounds(log.replacement, 1, 1, up, col, three), 0);
    ASSERT_EQ(QVRX_bo_setpreferredbranch(log.replacement, 1), 0);
    log.interruptAt = 7; /* the root's newnode x2, then stop at the first child's prenode */
    solve();
    EXPECT_STREQ(log.seq, "prenode nodelpsolved optnode cutlog chgbranchobject newnode newnode ");
    /* The library took the object over (the sanitizer build sees a leak or
     * a double free otherwise); with y >= 3 first, (0, 3) is the first
     * solution of an unstopped search. */
    log = QvrxTestEvents{};
    ASSERT_EQ(QVRX_bo_create(&log.replacement, prob, 1), 0);
    ASSERT_EQ(QVRX_bo_addbranches(log.replacement, 2), 0);
    ASSERT_EQ(QVRX_bo_addbounds(log.replacement, 0, 1, down, col, two), 0);
    ASSERT_EQ(QVRX_bo_addbounds(log.replacement, 1, 1, up, col, three), 0);
    ASSERT_EQ(QVRX_bo_setpreferredbranch(log.replacement, 1), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXMIPSOL, 1), 0);
    solve();
    EXPECT_DOUBLE_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 6.0);
}

TEST_F(Events, RegistrationsCanBeRefusedAndRemovedWhole)
{
    loadSmallIp();
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFUSECB, 1), 0);
    QvrxTestEventTag one{"intsol", &log};
    EXPECT_EQ(QVRXaddcbintsol(prob, qvrxTestIntsol, &one, 0), QVRX_ERR_ARGUMENT);
    EXPECT_NE(error().find("refused"), std::string::npos);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFUSECB, 0), 0);
    ASSERT_EQ(qvrxTestRegisterAll(prob, tags, &log), 0);
    ASSERT_EQ(QVRXaddcbintsol(prob, qvrxTestIntsol, &one, 0), 0);
    /* NULL data matches every registration of the function. */
    ASSERT_EQ(QVRXremovecbintsol(prob, qvrxTestIntsol, nullptr), 0);
    ASSERT_EQ(QVRXremovecbprenode(prob, nullptr, nullptr), 0);
    solve();
    const std::string seq = log.seq;
    EXPECT_EQ(seq.find(" intsol"), std::string::npos);
    EXPECT_EQ(seq.find("prenode"), std::string::npos);
    EXPECT_NE(seq.find("preintsol"), std::string::npos);
}

TEST_F(Events, BranchingObjectsHoldTheirBranchesAndCheckThem)
{
    loadSmallIp();
    QVRXbranchobj bo = nullptr;
    ASSERT_EQ(QVRX_bo_create(&bo, prob, 1), 0);
    int n = -1, status = -1;
    ASSERT_EQ(QVRX_bo_validate(bo, &status), 0);
    EXPECT_EQ(status, 1); /* no branch */
    ASSERT_EQ(QVRX_bo_addbranches(bo, 2), 0);
    ASSERT_EQ(QVRX_bo_getbranches(bo, &n), 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(QVRX_bo_getid(bo, &n), 0);
    EXPECT_EQ(n, -1);
    const char types[] = {'L', 'U'};
    const int cols[] = {0, 1}, bad[] = {2};
    const double vals[] = {1, 0};
    ASSERT_EQ(QVRX_bo_addbounds(bo, 0, 2, types, cols, vals), 0);
    EXPECT_EQ(QVRX_bo_addbounds(bo, 2, 2, types, cols, vals), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRX_bo_addbounds(bo, 1, 1, types, bad, vals), QVRX_ERR_ARGUMENT);
    char text[QVRX_MAXMESSAGELENGTH];
    int code = 0;
    ASSERT_EQ(QVRX_bo_getlasterror(bo, &code, text, sizeof text, nullptr), 0);
    EXPECT_EQ(code, QVRX_ERR_ARGUMENT);
    EXPECT_NE(std::string(text).find("column 2"), std::string::npos) << text;
    /* Rows x + y >= 1 and x - y <= 0 on branch 1. */
    const char rtypes[] = {'G', 'L'};
    const double rhs[] = {1, 0}, coefs[] = {1, 1, 1, -1};
    const int start[] = {0, 2}, rcols[] = {0, 1, 0, 1};
    ASSERT_EQ(QVRX_bo_addrows(bo, 1, 2, 4, rtypes, rhs, start, rcols, coefs), 0);
    char gt[2] = {0, 0};
    int gc[2] = {-1, -1}, rows = 0, nz = 0, gs[2] = {-1, -1};
    double gv[2] = {-1, -1}, grhs[2] = {0, 0}, gcoef[4] = {0, 0, 0, 0};
    ASSERT_EQ(QVRX_bo_getbounds(bo, 0, &n, 1, gt, gc, gv), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(gt[0], 'L');
    EXPECT_EQ(gc[0], 0);
    EXPECT_EQ(gv[0], 1.0);
    EXPECT_EQ(gc[1], -1); /* the maximum holds */
    int gcols[4] = {-1, -1, -1, -1};
    ASSERT_EQ(QVRX_bo_getrows(bo, 1, &rows, 2, &nz, 3, gt, grhs, gs, gcols, gcoef), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(nz, 4);
    EXPECT_EQ(gt[1], 'L');
    EXPECT_EQ(grhs[0], 1.0);
    EXPECT_EQ(gs[1], 2);
    EXPECT_EQ(gcoef[2], 1.0);
    EXPECT_EQ(gcols[2], 0);
    EXPECT_EQ(gcoef[3], 0.0); /* the maximum holds */
    EXPECT_EQ(gcols[3], -1);
    ASSERT_EQ(QVRX_bo_validate(bo, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(QVRX_bo_store(bo, &status), 0); /* the library owns it now */
}

TEST_F(Events, TheCutPoolStoresLoadsReportsAndDeletes)
{
    loadSmallIp();
    /* x + y <= 3 twice (the second a duplicate) and x <= 1. */
    const int types[] = {1, 1, 2};
    const char rtypes[] = {'L', 'L', 'L'};
    const double rhs[] = {3, 3, 1}, coefs[] = {1, 1, 1, 1, 1};
    const int64_t start[] = {0, 2, 4, 5};
    const int cols[] = {0, 1, 0, 1, 0};
    QVRXcut cuts[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(QVRXstorecuts64(prob, 3, 1, types, rtypes, rhs, start, cuts, cols, coefs), 0) << error();
    EXPECT_EQ(cuts[0], cuts[1]);
    EXPECT_NE(cuts[0], cuts[2]);
    int n = -1;
    QVRXcut listed[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(QVRXloadcuts(prob, 1, 1, -1, nullptr), 0); /* the pool's cuts of type 1 */
    ASSERT_EQ(QVRXgetcutlist(prob, -1, -1, &n, 3, listed), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(listed[0], cuts[0]);
    int map[2] = {0, 0};
    const QVRXcut both[] = {cuts[0], cuts[2]};
    ASSERT_EQ(QVRXgetcutmap(prob, 2, both, map), 0);
    EXPECT_EQ(map[0], 2); /* after the two rows */
    EXPECT_EQ(map[1], -1);
    double slack = 0;
    ASSERT_EQ(QVRXgetcutslack(prob, cuts[2], &slack), 0);
    EXPECT_EQ(slack, 1.0); /* no node solution: activity 0 */
    int gtypes[2] = {0, 0};
    char grt[2] = {0, 0};
    int64_t gstart[3] = {-1, -1, -1};
    int gcols[3] = {-1, -1, -1};
    double gcoefs[3] = {0, 0, 0}, grhs[2] = {0, 0};
    ASSERT_EQ(QVRXgetcpcuts64(prob, both, 2, 3, gtypes, grt, gstart, gcols, gcoefs, grhs), 0);
    EXPECT_EQ(gtypes[1], 2);
    EXPECT_EQ(gstart[2], 3);
    EXPECT_EQ(gcols[2], 0);
    EXPECT_EQ(grhs[0], 3.0);
    ASSERT_EQ(QVRXgetcpcutlist(prob, -1, -1, 0.0, &n, 1, listed, nullptr), 0);
    EXPECT_EQ(n, 2); /* the count is whole, the array holds one */
    ASSERT_EQ(QVRXdelcpcuts(prob, 2, 1, -1, nullptr), 0);
    EXPECT_EQ(QVRXgetcutslack(prob, cuts[2], &slack), QVRX_ERR_ARGUMENT); /* gone */
    ASSERT_EQ(QVRXgetcutslack(prob, cuts[0], &slack), 0);
    EXPECT_EQ(QVRXloadcuts(prob, 0, 7, -1, nullptr), QVRX_ERR_ARGUMENT);
}

TEST_F(Events, StrongBranchingCallsTheCallbackOncePerBranch)
{
    loadSmallIp();
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    const int cols[] = {0, 0};
    const char types[] = {'U', 'L'};
    const double vals[] = {0, 1};
    double obj[2] = {0, 0};
    int status[2] = {-1, -1};
    ASSERT_EQ(QVRXstrongbranchcb(prob, 2, cols, types, vals, 100, obj, status, qvrxTestSolveBranch, &log), 0);
    EXPECT_STREQ(log.seq, "branch0 branch1 ");
    EXPECT_DOUBLE_EQ(obj[0], 6.0); /* x <= 0: (0, 3) at 6 */
    EXPECT_EQ(status[0], QVRX_LP_OPTIMAL);
}

} // namespace
