/* The primal heuristics of the branch and bound: fix-and-propagate packs
 * a bin packing as first-fit decreasing does at the root, and each
 * heuristic on its own (QVRX_ICTRL_TESTHEURISTICS) gives points that meet
 * the model by the test's own arithmetic and reach the caller as every
 * other solution: preintsol (soltype 1), intsol, the solution's log line
 * and QVRX_IATTR_MIPSOLS. */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <fstream>
#include <unistd.h>

#include "../../bench/mipFamilies.h"
#include "qvrxFixture.h"

namespace {

/* What the callbacks saw: the tags in order (p preintsol, l the new
 * incumbent's log line, i intsol), preintsol's soltypes, and at each intsol the
 * incumbent's objective, the solution count and the point. */
struct Seen {
    std::string order;
    std::vector<int> soltypes;
    std::vector<double> objectives;
    std::vector<int64_t> counts;
    std::vector<std::vector<double>> points;
    int64_t columns = 0;
};

void seenPreintsol(QVRXprob, void *data, int soltype, int *, double *)
{
    Seen *s = static_cast<Seen *>(data);
    s->order += 'p';
    s->soltypes.push_back(soltype);
}

void seenIntsol(QVRXprob prob, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    s->order += 'i';
    double obj = NAN;
    int64_t count = -1;
    QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &obj);
    QVRXgetintattrib64(prob, QVRX_IATTR_MIPSOLS, &count);
    std::vector<double> x(static_cast<size_t>(s->columns), NAN);
    QVRXgetmipsol(prob, x.data(), nullptr);
    s->objectives.push_back(obj);
    s->counts.push_back(count);
    s->points.push_back(x);
}

void seenMessage(QVRXprob, void *data, const char *msg, int len, int)
{
    /* "Solution <count> ...", the line of a new incumbent. */
    if (msg != nullptr && len > 9 && std::strncmp(msg, "Solution ", 9) == 0 && std::isdigit(static_cast<unsigned char>(msg[9])))
        static_cast<Seen *>(data)->order += 'l';
}

class MipHeuristics : public QvrxProblem {
protected:
    void watch()
    {
        seen = Seen();
        seen.columns = attr(QVRX_IATTR_ORIGINALCOLS);
        ASSERT_EQ(QVRXaddcbpreintsol(prob, seenPreintsol, &seen, 0), 0);
        ASSERT_EQ(QVRXaddcbintsol(prob, seenIntsol, &seen, 0), 0);
        ASSERT_EQ(QVRXaddcbmessage(prob, seenMessage, &seen, 0), 0);
    }
    void unwatch()
    {
        QVRXremovecbpreintsol(prob, seenPreintsol, &seen);
        QVRXremovecbintsol(prob, seenIntsol, &seen);
        QVRXremovecbmessage(prob, seenMessage, &seen);
    }
    /* The search up to its node limit (1: the root alone), with only the
     * heuristics of mask. */
    void searchWith(int mask, int nodes = 1)
    {
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTHEURISTICS, mask), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXNODE, nodes), 0);
        ASSERT_EQ(QVRXmipoptimize(prob, ""), 0) << error();
    }
    /* The largest violation of x in the model: bounds, integrality of the
     * integer columns, each row's sense, rhs and range, from the model's
     * own data; and the objective at x. */
    double violation(const std::vector<double> &x, double *objective)
    {
        const int n = static_cast<int>(attr(QVRX_IATTR_ORIGINALCOLS)), m = static_cast<int>(attr(QVRX_IATTR_ORIGINALROWS));
        std::vector<double> lb(n), ub(n), obj(n), rhs(m), rng(m);
        std::vector<char> types(n), rowtypes(m);
        EXPECT_EQ(QVRXgetlb(prob, lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetub(prob, ub.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetobj(prob, obj.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetcoltype(prob, types.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRXgetrhs(prob, rhs.data(), 0, m - 1), 0);
        EXPECT_EQ(QVRXgetrhsrange(prob, rng.data(), 0, m - 1), 0);
        EXPECT_EQ(QVRXgetrowtype(prob, rowtypes.data(), 0, m - 1), 0);
        int64_t nz = 0;
        EXPECT_EQ(QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 0, n - 1), 0);
        std::vector<int64_t> start(n + 1);
        std::vector<int> ind(static_cast<size_t>(nz));
        std::vector<double> val(static_cast<size_t>(nz));
        EXPECT_EQ(QVRXgetcols64(prob, start.data(), ind.data(), val.data(), nz, &nz, 0, n - 1), 0);
        double worst = 0.0;
        std::vector<double> act(m, 0.0);
        *objective = 0.0;
        for (int j = 0; j < n; ++j) {
            worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
            if (types[j] == 'I' || types[j] == 'B') worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
            *objective += obj[j] * x[j];
            for (int64_t k = start[j]; k < start[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
        }
        for (int i = 0; i < m; ++i) {
            const double above = act[i] - rhs[i], below = rhs[i] - act[i];
            switch (rowtypes[i]) {
            case 'L': worst = std::max(worst, above); break;
            case 'G': worst = std::max(worst, below); break;
            case 'E': worst = std::max({worst, above, below}); break;
            case 'R': worst = std::max({worst, above, below - rng[i]}); break;
            default: break;
            }
        }
        return worst;
    }
    /* Every point intsol saw meets the model and has the objective intsol
     * read; each is better than the one before and counted once; the
     * search's own points came through preintsol, soltype 1 (the
     * heuristics') or 0 (a node's LP point), the heuristics' at least
     * once, and each has its log line. given: the solutions handed in,
     * which come without preintsol. */
    void checkPath(size_t given)
    {
        ASSERT_GT(seen.points.size(), given);
        std::string want;
        for (size_t k = 0; k < seen.points.size(); ++k) want += k < given ? "li" : "pli";
        EXPECT_EQ(seen.order, want);
        EXPECT_EQ(std::count(seen.soltypes.begin(), seen.soltypes.end(), 0) +
                      std::count(seen.soltypes.begin(), seen.soltypes.end(), 1),
                  static_cast<long>(seen.soltypes.size()));
        EXPECT_GE(std::count(seen.soltypes.begin(), seen.soltypes.end(), 1), 1);
        for (size_t k = 0; k < seen.points.size(); ++k) {
            SCOPED_TRACE(k);
            double obj = NAN;
            EXPECT_LE(violation(seen.points[k], &obj), 1e-6);
            EXPECT_NEAR(obj, seen.objectives[k], 1e-6 * (1 + std::fabs(obj)));
            EXPECT_EQ(seen.counts[k], static_cast<int64_t>(k + 1));
            if (k > 0) {
                EXPECT_LT(seen.objectives[k], seen.objectives[k - 1]);
            }
        }
        EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), static_cast<int64_t>(seen.points.size()));
        EXPECT_EQ(dbl(QVRX_DATTR_MIPOBJVAL), seen.objectives.back());
    }
    Seen seen;
};

/* Bin packing as the bench's family states it: y_b says bin b is open
 * (cost 1), x_ib puts item i into bin b; each item in one bin, each bin's
 * load at most its capacity when open, and y_b >= y_(b+1). */
struct Packing {
    std::vector<int> sizes;
    int capacity, bins;
    int y(int b) const { return b; }
    int x(int i, int b) const { return bins + i * bins + b; }
};

void loadPacking(QVRXprob prob, const Packing &p)
{
    const int n = static_cast<int>(p.sizes.size()), bins = p.bins;
    const int cols = bins + n * bins, rows = n + bins + bins - 1;
    std::string rowtypes = std::string(n, 'E') + std::string(bins, 'L') + std::string(bins - 1, 'G');
    std::vector<double> rhs(rows, 0.0), obj(cols, 0.0), lb(cols, 0.0), ub(cols, 1.0);
    std::fill(rhs.begin(), rhs.begin() + n, 1.0);
    std::vector<int64_t> start(1, 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int b = 0; b < bins; ++b) {
        obj[b] = 1.0;
        ind.push_back(n + b), val.push_back(-p.capacity);
        if (b + 1 < bins) ind.push_back(n + bins + b), val.push_back(1.0);
        if (b > 0) ind.push_back(n + bins + b - 1), val.push_back(-1.0);
        start.push_back(static_cast<int64_t>(ind.size()));
    }
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < bins; ++b) {
            ind.push_back(i), val.push_back(1.0);
            ind.push_back(n + b), val.push_back(p.sizes[i]);
            start.push_back(static_cast<int64_t>(ind.size()));
        }
    ASSERT_EQ(QVRXloadlp64(prob, "packing", cols, rows, rowtypes.c_str(), rhs.data(), nullptr, obj.data(),
                           start.data(), nullptr, ind.data(), val.data(), lb.data(), ub.data()),
              0);
    std::vector<int> all(cols);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(QVRXchgcoltype(prob, cols, all.data(), std::string(cols, 'B').c_str()), 0);
}

TEST_F(MipHeuristics, FixAndPropagatePacksTheBinsAsFirstFitDecreasingAtTheRoot)
{
    /* binpack14's items, capacity 150. First-fit decreasing, worked by
     * hand: 95, 94, 89 and 79 open four bins; 68 joins 79; 64 opens the
     * fifth and 62 joins it; 61 joins 89, 54 joins 95, 52 joins 94; 46
     * opens the sixth, where 39, 37 and 28 follow (150 exactly). Six bins,
     * the loop below counts them again, and ceil(868 / 150) = 6: no
     * packing has fewer. The search without fix-and-propagate ends its
     * root without any point. */
    Packing p{{64, 39, 28, 54, 94, 61, 52, 79, 37, 62, 89, 95, 46, 68}, 150, 0};
    std::vector<int> sorted = p.sizes, room;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int s : sorted) {
        size_t b = 0;
        while (b < room.size() && room[b] < s) ++b;
        if (b == room.size()) room.push_back(p.capacity);
        room[b] -= s;
    }
    const int ffd = static_cast<int>(room.size());
    const int total = std::accumulate(p.sizes.begin(), p.sizes.end(), 0);
    ASSERT_EQ(ffd, 6);
    ASSERT_EQ((total + p.capacity - 1) / p.capacity, 6);
    p.bins = ffd;
    loadPacking(prob, p);
    for (int mask : {QVRX_HEUR_FIXPROPAGATE, 0}) {
        SCOPED_TRACE(mask);
        watch();
        searchWith(mask);
        ASSERT_GE(attr(QVRX_IATTR_MIPSOLS), 1);
        EXPECT_EQ(dbl(QVRX_DATTR_MIPOBJVAL), ffd);
        checkPath(0);
        /* The packing itself: each item in one open bin, no bin over its
         * capacity, as many bins open as the objective says. */
        const std::vector<double> &x = seen.points.back();
        int open = 0;
        for (int b = 0; b < p.bins; ++b) {
            int load = 0;
            for (size_t i = 0; i < p.sizes.size(); ++i) load += x[p.x(static_cast<int>(i), b)] > 0.5 ? p.sizes[i] : 0;
            EXPECT_LE(load, x[p.y(b)] > 0.5 ? p.capacity : 0) << "bin " << b;
            open += x[p.y(b)] > 0.5;
        }
        for (size_t i = 0; i < p.sizes.size(); ++i) {
            int in = 0;
            for (int b = 0; b < p.bins; ++b) in += x[p.x(static_cast<int>(i), b)] > 0.5;
            EXPECT_EQ(in, 1) << "item " << i;
        }
        EXPECT_EQ(open, ffd);
        unwatch();
    }
}

TEST_F(MipHeuristics, EachHeuristicsPointsMeetTheModelAndTakeTheCallbackPath)
{
    /* Each heuristic on its own: the dives, fix-and-propagate and the pump
     * on lseu (published optimum 1120) from the root's LP point, at the
     * root alone; RINS and local branching, which wait for the tree, in a
     * search of a few hundred nodes around the point fix-and-propagate
     * found, handed in, on the generalized assignment gap8x25 (cbc's
     * optimum 1641), whose tree is long enough for them to start (the
     * cuts at nodes prove lseu before they would). */
    struct Case {
        const char *what;
        int mask, nodes;
        bool fromGiven;
    };
    const Case cases[] = {
        {"dives", QVRX_HEUR_DIVES, 1, false},
        {"fix-and-propagate", QVRX_HEUR_FIXPROPAGATE, 1, false},
        {"feasibility pump", QVRX_HEUR_PUMP, 1, false},
        {"RINS", QVRX_HEUR_RINS, 400, true},
        {"local branching", QVRX_HEUR_LOCALBRANCH, 400, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = kSamples + "lseu.mps";
        char dir[32] = "/tmp/qvrxheurXXXXXX";
        if (c.fromGiven) {
            MipInstance in;
            ASSERT_TRUE(mipMakeInstance("gap8x25", &in));
            ASSERT_NE(mkdtemp(dir), nullptr);
            file = std::string(dir) + "/" + in.name + ".mps";
            std::ofstream(file) << in.mps;
        }
        ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
        if (c.fromGiven) {
            std::remove(file.c_str());
            rmdir(dir);
        }
        std::vector<double> start;
        if (c.fromGiven) {
            searchWith(QVRX_HEUR_FIXPROPAGATE);
            ASSERT_GE(attr(QVRX_IATTR_MIPSOLS), 1);
            start.resize(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)));
            ASSERT_EQ(QVRXgetmipsol(prob, start.data(), nullptr), 0);
            ASSERT_EQ(QVRXaddmipsol(prob, static_cast<int>(start.size()), start.data(), nullptr, "start"), 0);
        }
        watch();
        searchWith(c.mask, c.nodes);
        checkPath(c.fromGiven ? 1 : 0);
        EXPECT_GE(seen.objectives.back(), (c.fromGiven ? 1641 : 1120) - 1e-6);
        if (c.fromGiven) {
            EXPECT_EQ(seen.points.front(), start);
        }
        unwatch();
    }
}

} // namespace
