/*
 * qvrxMipSearch.h -- the records and the search class the branch and bound
 * of libqvrx shares between its files: the tree and its events
 * (qvrxMipTree.cpp), the choice of the split (qvrxMipBranch.cpp), the
 * root's cuts and the cut manager's rows (qvrxMipCuts.cpp), the cuts at
 * nodes (qvrxMipNodeCuts.cpp), the node LPs' restarts (qvrxMipNodeLp.cpp),
 * bound propagation (qvrxMipPropagate.cpp) and the heuristics
 * (qvrxMipHeuristics.cpp, which schedules fix-and-propagate in
 * qvrxMipFixPropagate.cpp, the feasibility pump in qvrxMipPump.cpp and the
 * sub-MIPs of qvrxMipSubMip.cpp).
 *
 * Bounds and values here are the library's (infinite at QVRX_INFINITY);
 * objective values are of the minimisation (sense times the objective).
 */
#ifndef QVRX_MIP_SEARCH_H
#define QVRX_MIP_SEARCH_H

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "mip/qvrxMip.h"
#include "problem/qvrxProblem.h"

namespace qvrx {
namespace mip {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Bound {
    int col;
    double lo, up;
};

/* A row the node LPs hold beyond the problem's own: lo <= a'x <= up. */
struct CutRow {
    std::vector<int> cols;
    std::vector<double> coefs;
    double lo = -kInfinity, up = kInfinity;
};
using CutRows = std::shared_ptr<const std::vector<CutRow>>;

/* The bound changes of a node that has been split, shared by its
 * descendants: its own, then its parent's record, and so on to the root.
 * An open node thus keeps only the changes that are new at it, whatever
 * its depth. Every so many levels a record holds instead the last change
 * of each column from the root and ends the chain, so that reading a
 * node's bounds never walks more than those levels. */
struct BoundTrail {
    std::vector<Bound> changes; /* later ones win */
    std::shared_ptr<const BoundTrail> parent;
    int links = 0;              /* records above it in the chain */
};

struct Node {
    int64_t id = 0;
    int depth = 0;
    std::vector<Bound> bounds; /* the changes new at this node, then propagation's; later ones win */
    std::shared_ptr<const BoundTrail> trail; /* its ancestors' changes, which its own override */
    double bound = -kInf;      /* a bound on the node's objective (its parent's, or strong branching's) */
    double parent = -kInf;     /* the parent's LP objective */
    std::shared_ptr<const std::vector<unsigned char>> basis; /* columns and the global rows */
    CutRows cuts;              /* the cut manager's rows in force in the subtree */
    int pcCol = -1;            /* the integer column whose split made the node */
    int pcDir = 0;             /* -1 down, +1 up */
    double pcDistance = 0.0;   /* how far the split moved it */
};

/* Two children as bound changes, the preferred first. */
struct Split {
    std::vector<Bound> child[2];
    int pcCol = -1;
    int pcDir[2] = {0, 0};
    double pcDistance[2] = {0.0, 0.0};
    double rise[2] = {0.0, 0.0}; /* what strong branching proved of each child's bound */
};

enum class Lp { Optimal, Infeasible, Unbounded, Stopped, Failed };

/* The open nodes (node selection, mip/qvrxMipNodeQueue.cpp). Depth first
 * takes the one pushed last; otherwise the node of the smallest bound (the
 * newer on a tie), except that a dive's next node, once set, comes first. */
class NodeQueue {
public:
    explicit NodeQueue(bool depthFirst) : depthFirst_(depthFirst) {}
    void push(Node node);
    void dive(Node node);
    bool empty() const { return nodes_.empty() && !hasDive_; }
    size_t size() const { return nodes_.size() + (hasDive_ ? 1 : 0); }
    bool diving() const { return hasDive_; }
    /* The depth of the node pop() gives next (the queue not empty). */
    int nextDepth() const;
    Node pop();
    /* The node of the smallest bound, whatever the order (a dive's next
     * node joins the others first); on a tie the newer, but depth first
     * the shallower first: there a tie is the rule along a ray of the
     * relaxation, and the newer node would take the dive on down it. */
    Node popBest();
    /* The node of the least depth (the smaller bound, then the older, on
     * a tie), whatever the order. */
    Node popShallowest();
    /* The smallest bound of the open nodes, +inf for none. */
    double minBound() const;

private:
    using Key = std::tuple<double, int, int64_t>; /* the bound, the depth depth first, minus the id */
    Key keyOf(const Node &node) const { return {node.bound, depthFirst_ ? node.depth : 0, -node.id}; }
    using DepthKey = std::tuple<int, double, int64_t>; /* the depth, the bound, the id */
    static DepthKey depthKeyOf(const Node &node) { return {node.depth, node.bound, node.id}; }
    Node take(std::map<int64_t, Node>::iterator at);
    bool depthFirst_;
    std::map<int64_t, Node> nodes_;  /* by the order they came */
    std::map<Key, int64_t> byBound_; /* to their place in nodes_ */
    std::map<DepthKey, int64_t> byDepth_;
    int64_t pushed_ = 0;
    Node dive_;
    bool hasDive_ = false;
};

/* Row-wise bound propagation over the node LP's global rows. */
struct Propagator {
    int n = 0;
    std::vector<int> rowStart, rowCol;  /* rows by their columns */
    std::vector<double> rowVal, rowLo, rowUp;
    std::vector<int> colStart, colRow;  /* columns by their rows */
    std::vector<char> kind;             /* per column: 'I' integral, 'C' continuous, '-' left alone */
    std::vector<char> active;           /* per row: its bounds hold (an indicator row only when enforced) */
    std::vector<int> queue;
    std::vector<char> queued;
};
/* The rows of lp (its first m are the problem's, the rest cut rows valid
 * everywhere); columns of kind '-' keep their bounds. */
void buildPropagator(Propagator &pr, const ClpSimplex &lp, const std::vector<char> &kind);
/* Tightens lo and up from the rows touched by the columns in changed
 * (every row when changed is empty); each tightening is appended to out.
 * False when a row cannot be met within the bounds. */
bool propagate(Propagator &pr, std::vector<double> &lo, std::vector<double> &up, const std::vector<int> &changed,
               std::vector<Bound> &out, double feasTol);

/* How many rows each integer column's rounding down and up may break. */
struct Locks {
    std::vector<int> down, up;
};
void countLocks(const ClpSimplex &lp, int rows, const std::vector<char> &integral, Locks &locks);

/* What the root's cut rounds need and leave. */
struct CutSetup {
    std::vector<char> integral;  /* per column: an integer column */
    int rows = 0;                /* the problem's own rows (cuts follow) */
    double feasTol = 1e-6;
    int maxPasses = 20;
};
struct CutResult {
    int passes = 0;
    int added = 0;               /* cut rows left in the model */
    bool infeasible = false;
    bool stopped = false;        /* an interrupt or a limit: stopNow() says so */
    int64_t iterations = 0;
    std::vector<Bound> tightened; /* column bounds the probing proved */
};
/* Rounds of Cgl's cuts on lp, solved at the root relaxation; the rows that
 * bind at the end stay in lp, which is left solved. */
void rootCuts(qvrx_problem &p, ClpSimplex &lp, const CutSetup &setup, CutResult &result);
/* A round of Cgl's cuts at a node: rows that cut off the node LP's point,
 * derived with the node's bounds, so valid in its subtree only (local),
 * but for those the generator marks valid everywhere (global). */
struct NodeCuts {
    std::vector<CutRow> local, global;
    int64_t iterations = 0;
    bool stopped = false;
};
/* lp solved at the node (its bounds and rows in place); setup.rows is the
 * formulation's rows. */
void nodeCuts(qvrx_problem &p, const ClpSimplex &lp, const CutSetup &setup, int depth, NodeCuts &out);
/* Adds rows to lp, skipping those Clp could not take. */
void addCutRows(ClpSimplex &lp, const std::vector<CutRow> &rows);
/* The cut manager's cuts of the node in hand as rows. */
std::vector<CutRow> nodeCutRows(qvrx_problem &p, std::vector<QVRXcut> &handles);

/* What the work model keeps between its dual simplex solves
 * (mip/qvrxMipNodeLp.cpp): Clp's work arrays and scaled matrices, and
 * its factorization, with the basis and the bounds it was of. */
struct WarmLp {
    std::vector<unsigned char> basis; /* the status array at the end of the last solve */
    std::vector<double> lo, up;       /* the column bounds, then the row bounds, it ended with */
    bool cold = false;                /* the test hook's check of every restarted solve */
    int64_t checks = 0, mismatches = 0;
};

class Search {
public:
    Search(qvrx_problem &p, ClpSimplex &work, MipSearch &s, QVRXprob handle);
    void run();

private:
    /* The tree (qvrxMipTree.cpp). */
    void noteMoved(int j);
    void setBounds(int j, double lo, double up);
    void apply(const Node &node);
    std::shared_ptr<const BoundTrail> trailOf(Node &node);
    void setLocalCuts(const CutRows &cuts);
    bool limited(int clpStatus);
    /* The node LP (mip/qvrxMipNodeLp.cpp): the dual simplex restarted from
     * what the last solve kept where that is sound, else from scratch;
     * Clp's status. dropWarm() forgets what was kept, before the rows
     * change. */
    int dualSimplex();
    void dropWarm();
    void readyToCopy();
    bool basisKept() const;
    void checkCold(const std::vector<unsigned char> &start, int status);
    Lp solve();
    Lp recheckInfeasibleRoot();
    double objective() const { return p_.objSense * work_.objectiveValue(); }
    bool hasIncumbent() const { return !s_.incumbent.empty(); }
    double pruneLevel() const;
    double proofLevel() const;
    bool pruned(double bound) const { return (hasIncumbent() && bound >= pruneLevel()) || bound >= userCutoff_; }
    void cutOff(double bound);
    bool offer(const std::vector<double> &x, int soltype);
    void accept(const std::vector<double> &x);
    bool logEvents() { return mipLogEvents(p_, h_, s_); }
    bool infeasibleBy(CbKind kind);
    bool userCuts(Node &node, const CutRows &inherited, std::vector<QVRXcut> &added);
    /* Cuts at a node of the first depths (mip/qvrxMipNodeCuts.cpp). */
    Lp separate(Node &node, CutRows &inherited, double &obj);
    void checkNodeRows(const std::vector<CutRow> &rows, bool global);
    bool processRoot(double &obj);
    double openBound(double current) const;
    void keepRootLp();

    /* The split (qvrxMipBranch.cpp). */
    bool userSplit(const Node &node, const Split &own, std::vector<std::vector<Bound>> &children, int &first);
    bool fromObject(const qvrx_branchobj &bo, std::vector<std::vector<Bound>> &children, int &first);
    void learn(const Node &node, double obj);
    void notePseudocost(int d, int j, double perUnit);
    void fixByReducedCosts(double obj, std::vector<Bound> &local);
    bool integerSplit(const std::vector<double> &x, double obj, Split &split);
    bool otherSplit(const std::vector<double> &x, Split &split);
    bool semiSplit(const std::vector<double> &x, Split &split);
    bool setSplit(const std::vector<double> &x, Split &split);
    bool indicatorSplit(const std::vector<double> &x, Split &split);
    void strongBranch(int j, double v, double obj, double gain[2], bool proven[2]);
    double pseudocost(int j, int dir) const;
    bool isInteger(int j, double v) const;

    /* Propagation and heuristics (qvrxMipPropagate.cpp, qvrxMipHeuristics.cpp). */
    bool propagateNode(Node &node, const std::vector<int> &changed);
    /* What the LP solves of strong branching or a heuristic change in
     * the work model, put back: the node's bounds, basis, LP solution
     * and iteration limit. */
    struct Saved {
        std::vector<unsigned char> basis;
        std::vector<double> x, dj, act, duals;
        double objective = 0.0;
        std::vector<Bound> bounds; /* in the order changed */
        int limit = 0;
    };
    void save(Saved &saved) const;
    void restore(Saved &saved);
    bool rounded(const double x[], std::vector<double> &out) const;
    void clampToBounds(std::vector<double> &x) const;
    bool polished(const std::vector<double> &x, std::vector<double> &out);
    bool dive(int rule, std::vector<double> &out);
    /* beforeCuts: the root's call before its cut rounds. */
    bool heuristics(double obj, bool atRoot, bool beforeCuts = false);
    bool runHeuristic(int which) const;
    bool fixAndPropagate(int order, const double x[], std::vector<double> &out);
    bool pump(std::vector<double> &out);
    /* A sub-MIP over the root's bounds with extra bounds (and one more
     * row when row is given); true with a better point in out. */
    bool subMip(const std::vector<Bound> &fixed, const CutRow *row, int64_t maxNodes, std::vector<double> &out);
    bool rins(std::vector<double> &out);
    bool localBranching(std::vector<double> &out);

    /* The test hook's checks against the references (qvrxMipPropagate.cpp). */
    bool referenceInside(const std::vector<double> &r, const std::vector<Bound> *extra = nullptr) const;
    void checkBound(double bound, const std::vector<Bound> *extra = nullptr);
    void checkRootRows();

    qvrx_problem &p_;
    ClpSimplex &work_;
    MipSearch &s_;
    QVRXprob h_;                  /* the handle the callbacks get: p_, or a worker's copy */
    double userCutoff_ = kInf;    /* a cutoff preintsol set */
    const int n_, m_;             /* columns and the problem's own rows (a sub-MIP's model holds more: the root's cuts) */
    int globalRows_;              /* the problem's rows and the root's cuts */
    int formulationRows_;         /* the problem's rows and those prenode made at the root */
    int64_t nodeCutRows_ = 0;     /* rows separate() added */
    const double intTol_, feasTol_;
    const bool quadratic_;
    bool plain_;                  /* depth first only: no cuts, propagation or heuristics */
    std::vector<double> rootLo_, rootUp_; /* the bounds every node starts from */
    std::vector<double> curLo_, curUp_;
    std::vector<int> moved_;      /* columns whose bounds differ from the root's */
    std::vector<char> isMoved_, isTarget_;
    std::vector<double> targetLo_, targetUp_; /* scratch of apply() */
    std::vector<double> rowLo_, rowUp_;    /* the rows' own bounds */
    std::vector<int> indicatorRows_;
    std::vector<char> enforced_;           /* per row: its bounds are in the model */
    std::vector<char> integral_;           /* per column: 'B' or 'I' */
    CutRows localCuts_;                    /* the cut manager's rows in the model */
    WarmLp warm_;
    NodeQueue queue_;
    Propagator prop_;
    Locks locks_;
    std::vector<double> pcSum_[2];
    std::vector<int> pcCount_[2];
    double pcTotal_[2] = {0.0, 0.0};      /* the sum of the columns' mean pseudocosts */
    int pcColumns_[2] = {0, 0};           /* columns with a pseudocost */
    double prunedBound_ = kInf;           /* the least bound of a node cut off by the gap */
    double userPruned_ = kInf;            /* the least bound of a node only a cutoff from preintsol removed */
    int64_t nextId_ = 1;
    int diveStart_ = 0;                   /* the depth of the node the current dive began at */
    int diveLevels_ = 0;                  /* how deep below it a dive may go */
    bool restartDue_ = false;             /* a dive ended at that depth */
    int64_t restarts_ = 0;
    int64_t diveIterations_ = 0;          /* LP iterations the heuristics spent */
    int64_t strongLps_ = 0;               /* LP solves strong branching spent */
    int64_t refChecks_ = 0, refLosses_ = 0; /* the test hook's counts */
    /* The heuristics' schedule (qvrxMipHeuristics.cpp). */
    int64_t heuristicNodes_ = 0;          /* the sub-MIPs' nodes */
    int64_t nextFix_ = 0, fixGap_ = 1;    /* the node of the next fix-and-propagate in the tree, and the step to it */
    int64_t nextSub_ = 0, subGap_ = 1;    /* the same for the sub-MIPs */
    int lastSubSolutions_ = -1;           /* the incumbent count when the last local branching ran */
    std::shared_ptr<qvrx_problem> subProblem_; /* the record the sub-MIPs run on */
};

} // namespace mip
} // namespace qvrx

#endif
